#pragma once
// Where the online services are and what the game is called there. The program fills it from
// its options and environment; nothing in the clients names an address or a key of its own.

#include <string>

namespace services {

struct Endpoints {
  std::string databaseUrl;      // the realtime database's root, e.g. http://127.0.0.1:8040
  std::string signInUrl;        // the sign-in and secure-token hosts' root
  std::string socialUrl;        // the social network's Graph and dialog root
  std::string leaderboardsUrl;  // the game services' root
  std::string apiKey;           // the cloud project's key (a setting, sent as key=)
  std::string appId;            // the social app's id (client_id=, app_id=)

  // One server that answers for all four, as the game server does.
  static Endpoints onServer(const std::string& serverUrl, const std::string& apiKey, const std::string& appId) {
    return {serverUrl, serverUrl, serverUrl, serverUrl, apiKey, appId};
  }
};

}  // namespace services
