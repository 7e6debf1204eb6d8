#pragma once
// The game's connection to its online services: the social network, the cloud sign-in, the
// realtime database and the leaderboards, as clients of services/ made from the configured
// endpoints (ServicesConfig). Connected once at the application start; until then, and after a
// reset of the engine's context, current() is null and the game plays offline.

#include <functional>
#include <memory>
#include <string>

#include "services/Database.h"
#include "services/Endpoints.h"
#include "services/Leaderboards.h"
#include "services/SignIn.h"
#include "services/Social.h"

class OnlineServices {
 public:
  // Builds the clients; their sessions are kept in files of `dataDir`. Replaces the clients of an
  // earlier connect.
  static OnlineServices& connect(const services::Endpoints& endpoints, const std::string& dataDir,
                                 std::function<bool(const std::string& url)> openBrowser);
  static OnlineServices* current();
  static void disconnect();

  services::Social& social() { return *socialClient; }
  services::SignIn& signIn() { return *signInClient; }
  services::Database& database() { return *databaseClient; }
  services::Leaderboards& leaderboards() { return *boardsClient; }
  const services::Endpoints& endpoints() const { return where; }

  ~OnlineServices();

 private:
  OnlineServices() = default;
  services::Endpoints where;
  std::unique_ptr<services::SignIn> signInClient;
  std::unique_ptr<services::Social> socialClient;
  std::unique_ptr<services::Database> databaseClient;
  std::unique_ptr<services::Leaderboards> boardsClient;
};
