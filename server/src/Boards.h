#pragma once
// Leaderboards: each player's best score per board, submitted and read the way the phone game
// services' REST interface does, for players signed in with a cloud id token.

#include "Database.h"
#include "Store.h"

namespace nibblebox::server {

class Boards {
 public:
  Boards(Store& store, VerifyToken verify) : store(store), verify(std::move(verify)) {}
  void install(http::Router& routes);

 private:
  bool caller(const http::Request& request, http::Response& response, Identity& who) const;
  void submit(const http::Request& request, http::Response& response);
  void list(const http::Request& request, http::Response& response);

  Store& store;
  VerifyToken verify;
};

}  // namespace nibblebox::server
