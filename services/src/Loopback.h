#pragma once
// The one-shot listener a browser dialog redirects to: 127.0.0.1 on a free port, one path
// made up for this dialog alone. The first request on that path is answered with a page that
// sends the player back to the game, and its query is handed to the main thread; the listener
// then takes nothing more.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/AwayHold.h"

namespace httplib {
class Server;
}

namespace services {

class Loopback {
 public:
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Runs on the main thread, once.
  using Arrived = std::function<void(const Fields& query)>;

  Loopback();
  ~Loopback();
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  // False (with the reason) when no port could be had.
  bool start(Arrived arrived, std::string& error);
  // http://127.0.0.1:<port>/<path>, the dialog's redirect_uri.
  const std::string& redirectUri() const { return address; }

 private:
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  std::string address;
  // The player is in the browser while this listens: the game keeps running to take the answer.
  std::optional<engine::AwayHold> away;
};

// The value of a field of a redirect's query; empty when absent.
std::string field(const Loopback::Fields& query, const std::string& name);

}  // namespace services
