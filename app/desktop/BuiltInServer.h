#pragma once
// The game server run inside the game's own process, for a player with no server of their own:
// the cloud, sign-in, social network and leaderboards answer on a loopback port, with their data
// in the game's data directory, so the game plays online without anything else installed.
//
// The port is kept between runs: the pictures' addresses stored in players' records name it, so
// a new port on each start would leave them pointing nowhere. When the port is taken by another
// program, a free one is used and kept instead.

#include <memory>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace nibblebox::server {
class Server;
}
namespace engine {
class MainThreadQueue;
}

class BuiltInServer {
 public:
  // "server" inside the data directory.
  static constexpr const char* folderName = "server";
  // The port of the last run, in that folder.
  static constexpr const char* portFileName = "port";

  BuiltInServer();
  ~BuiltInServer();
  BuiltInServer(const BuiltInServer&) = delete;
  BuiltInServer& operator=(const BuiltInServer&) = delete;

  // Starts the server with its data in <dataDir>/server and the project key `apiKey`; false
  // with `error` set when it cannot (the game then plays offline).
  bool start(const std::string& dataDir, const std::string& apiKey, std::string& error);
  // The same on a thread of its own, so the game's window opens meanwhile. `address` waits only
  // until the port is bound (the server's database opens after that; requests wait in the
  // listening queue meanwhile) and is empty when no port could be had; `finishStart` waits for
  // the whole start and tells how it went.
  void startInBackground(const std::string& dataDir, const std::string& apiKey);
  std::string address();
  bool finishStart(std::string& error);
  void stop();
  std::string baseUrl() const;  // http://127.0.0.1:<port> once started

 private:
  bool startOn(engine::MainThreadQueue* queue, const std::string& dataDir, const std::string& apiKey, std::string& error);

  std::unique_ptr<nibblebox::server::Server> server;
  std::thread starting;
  std::mutex boundLock;
  std::condition_variable boundChanged;
  int boundPort = 0;
  bool startEnded = false;
  bool started = false;
  std::string startError;
};
