#pragma once
// Sign-in: a social access token exchanged for a cloud user with an id token (HMAC-SHA256,
// signed by a key kept in the data directory) and a refresh token (kept only as its hash), the
// account lookup, the refresh of id tokens and the revocation of refresh tokens.

#include <string>

#include "Database.h"
#include "Social.h"
#include "Store.h"
#include "Web.h"

namespace nibblebox::server {

class Auth {
 public:
  struct Settings {
    int tokenSeconds = 3600;    // lifetime of an id token
    std::string apiKey;
    std::string projectId;      // empty: the server's own iss and aud
    int refreshTokenDays = 30;  // unused this long, a refresh token is refused
    Clock clock;                // never empty
  };

  Auth(Store& store, Social& social, std::function<void(const std::string&)> log, Settings settings)
      : store(store), social(social), log(std::move(log)), settings(std::move(settings)) {}

  // Reads the signing key, or makes one (owner-only) at the first start.
  bool loadKey(const std::string& dataDir, std::string& error);
  void install(http::Router& routes);

  // An id token of the cloud user `uid`, who signed in as `player` at `authTime`; `base` is the
  // address the request reached the server by, for the picture's.
  std::string issueIdToken(const std::string& uid, const Player& player, int64_t authTime, const std::string& base) const;
  bool verify(const std::string& token, Identity& who) const;
  // The cloud user of a social player, made at the first sign-in and the same ever after.
  std::string accountFor(const std::string& playerId, bool& isNew);

 private:
  bool checkKey(const http::Request& request, http::Response& response) const;
  void signIn(const http::Request& request, http::Response& response);
  void lookup(const http::Request& request, http::Response& response);
  void refresh(const http::Request& request, http::Response& response);
  void revoke(const http::Request& request, http::Response& response);
  // The social player of a cloud user, from the accounts; empty when there is none.
  std::string playerOf(const std::string& uid) const;
  // Drops the refresh tokens long unused, at most once an hour; in a write, with the store locked.
  bool forgetUnused(sqlite3* db, int64_t now);

  Store& store;
  Social& social;
  std::function<void(const std::string&)> log;
  Settings settings;
  std::string signingKey;
  int64_t nextForgetting = 0;  // by the clock; guarded by the store's lock
};

}  // namespace nibblebox::server
