#pragma once
// Leaderboards: each player's best score per board, submitted and read the way the phone game
// services' REST interface does, for players signed in with a cloud id token.

#include "Database.h"
#include "Store.h"

namespace nibblebox::server {

class Boards {
 public:
  Boards(Store& store, VerifyToken verify) : store(store), verify(std::move(verify)) {}
  void install(httplib::Server& http);

 private:
  bool caller(const httplib::Request& request, httplib::Response& response, Identity& who) const;
  void submit(const httplib::Request& request, httplib::Response& response);
  void list(const httplib::Request& request, httplib::Response& response);

  Store& store;
  VerifyToken verify;
};

}  // namespace nibblebox::server
