#pragma once
// Sign-in: a social access token exchanged for a cloud user with an id token (HMAC-SHA256,
// signed by a key kept in the data directory) and a refresh token (kept only as its hash),
// the account lookup, and the refresh of id tokens.

#include <string>

#include "Database.h"
#include "Social.h"
#include "Store.h"

namespace nibblebox::server {

class Auth {
 public:
  Auth(Store& store, Social& social, std::function<void(const std::string&)> log, int tokenSeconds, std::string apiKey)
      : store(store), social(social), log(std::move(log)), tokenSeconds(tokenSeconds), apiKey(std::move(apiKey)) {}

  // Reads the signing key, or makes one (owner-only) at the first start.
  bool loadKey(const std::string& dataDir, std::string& error);
  void install(http::Router& routes);

  std::string issueIdToken(const std::string& uid);
  bool verify(const std::string& token, Identity& who) const;
  // The cloud user of a social player, made at the first sign-in and the same ever after.
  std::string accountFor(const std::string& playerId, bool& isNew);

 private:
  bool checkKey(const http::Request& request, http::Response& response) const;
  void signIn(const http::Request& request, http::Response& response);
  void lookup(const http::Request& request, http::Response& response);
  void refresh(const http::Request& request, http::Response& response);

  Store& store;
  Social& social;
  std::function<void(const std::string&)> log;
  int tokenSeconds;
  std::string apiKey;
  std::string signingKey;
};

}  // namespace nibblebox::server
