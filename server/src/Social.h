#pragma once
// The social provider: players and their mutual friendships, the login dialog that gives a
// game an access token (authorisation code with PKCE, redirected to a loopback address), the
// Graph-like reads (/me, /me/friends, pictures), and the invite and share dialogs.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Store.h"

#include "Http.h"

namespace nibblebox::server {

struct Player {
  std::string id;
  std::string name;
};

class Social {
 public:
  // `clock` tells the time the access tokens and login codes expire by.
  Social(Store& store, std::function<void(const std::string&)> log, std::function<int64_t()> clock)
      : store(store), log(std::move(log)), clock(std::move(clock)) {}

  void install(http::Router& routes);

  // The player an access token was given to; false for an unknown or expired token.
  bool playerForToken(const std::string& accessToken, Player& out);
  bool findPlayer(const std::string& id, Player& out);
  // A new player (befriending `friends`); its id. `picture` empty: the drawn default.
  std::string createPlayer(const std::string& name, const std::vector<std::string>& friends,
                           const std::string& picture = "", const std::string& id = "");
  std::vector<Player> friendsOf(const std::string& id);
  std::vector<Player> players();
  static std::string pictureUrl(const std::string& base, const std::string& id);

 private:
  struct Grant {
    std::string player, clientId, redirectUri, challenge;
    int64_t expires = 0;
  };

  std::string issueToken(const std::string& player, int64_t seconds);
  std::string sessionPlayer(const http::Request& request);
  void loginPage(const http::Request& request, http::Response& response);
  std::string profileOfLogin(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& name);
  void choose(const http::Request& request, http::Response& response, const std::string& player);
  void exchange(const http::Request& request, http::Response& response);
  void invitePage(const http::Request& request, http::Response& response);
  void sendInvite(const http::Request& request, http::Response& response);
  void sharePage(const http::Request& request, http::Response& response);
  void post(const http::Request& request, http::Response& response);

  Store& store;
  std::function<void(const std::string&)> log;
  std::function<int64_t()> clock;  // seconds since the epoch; never empty
  std::mutex grantsMutex;
  std::map<std::string, Grant> grants;  // by the code's hash; single use
  struct MadeProfile {
    std::string player;
    int64_t expires = 0;
  };
  std::mutex profilesMutex;  // held across the look and the making, so two posts make one profile
  std::map<std::string, MadeProfile> profilesMade;  // by the login (client, return address, challenge)
};

}  // namespace nibblebox::server
