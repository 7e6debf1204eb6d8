#pragma once
// A real game server on a free loopback port, its own data directory, and helpers that act as
// a game and as the player's browser over real HTTP.

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Web.h"
#include "nibblebox/server/Server.h"

namespace servertest {

struct SignedIn {
  std::string playerId, accessToken;  // the social side
  std::string uid, idToken, refreshToken;  // the cloud side
};

using nibblebox::server::urlEncode;  // the server's own, as its dialog pages encode
std::string queryValue(const std::string& url, const std::string& name);
// The S256 challenge of a verifier.
std::string challengeOf(const std::string& verifier);
std::string jsonString(const std::string& json, const std::string& field);  // a top-level string field

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // (Re)starts the server with the options as they stand.
  void startServer();
  httplib::Client client() const;

  // The login dialog walked as a browser: a new profile named `name`, the code exchanged with
  // its verifier, then the cloud sign-in.
  SignedIn signIn(const std::string& name, bool befriendEveryone = false);
  SignedIn signInAs(const std::string& playerId);
  std::string loginQuery(const std::string& verifier, const std::string& state) const;

  std::string db(const std::string& path, const std::string& token, const std::string& extra = "") const;
  // A player's record, or a place below it.
  static std::string own(const SignedIn& who, const std::string& below = "") {
    return "/users/" + who.uid + (below.empty() ? "" : "/" + below);
  }

  nibblebox::server::ServerOptions options;
  std::unique_ptr<nibblebox::server::Server> server;
  std::filesystem::path dataDir;
  std::vector<std::string> logLines;
  std::mutex logMutex;
};

// An event stream read on a thread of its own; events are taken as they come.
class EventStream {
 public:
  EventStream(int port, const std::string& pathAndQuery);
  ~EventStream();
  // The next event within the time, or false.
  bool next(std::string& name, std::string& data, int timeoutMs = 3000);
  int status() const { return httpStatus; }
  bool ended();

 private:
  httplib::Client client;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::pair<std::string, std::string>> events;
  std::string buffer;
  bool stopping = false, finished = false;
  int httpStatus = 0;
};

}  // namespace servertest
