#include "Loopback.h"

#include <httplib.h>

#include <atomic>
#include <chrono>

#include "Wire.h"
#include "engine/MainThreadQueue.h"

namespace services {

namespace {

const char* backToTheGame =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Nibblebox</title></head>"
    "<body style=\"font-family:sans-serif;text-align:center;margin-top:4em\">"
    "<h1>All done</h1><p>You can close this window and go back to Nibblebox.</p></body></html>";

}  // namespace

std::string field(const Loopback::Fields& query, const std::string& name) {
  // If a name occurs twice, the first value wins.
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return "";
}

Loopback::Loopback() = default;

Loopback::~Loopback() {
  // Stopping comes first, because the thread stays inside listen_after_bind until then and the
  // join would not return.
  if (server) server->stop();
  if (thread.joinable()) thread.join();
}

bool Loopback::start(Arrived arrived, std::string& error) {
  const std::string path = "/nibblebox/" + wire::randomToken(12);
  server = std::make_unique<httplib::Server>();
  // One request per connection, so stopping never waits on a browser's idle keep-alive.
  server->set_keep_alive_max_count(1);
  // The answer's port is this game's alone: no other program may listen on it beside us.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&yes), sizeof yes);
  });
  server->set_read_timeout(5, 0);
  engine::MainThreadQueue& queue = engine::MainThreadQueue::shared();
  auto taken = std::make_shared<std::atomic<bool>>(false);
  server->Get(path, [&queue, arrived, taken](const httplib::Request& request, httplib::Response& response) {
    if (taken->exchange(true)) {
      response.status = 410;
      response.set_content("This answer was already given.", "text/plain");
      return;
    }
    Fields query;
    for (const auto& [key, value] : request.params) query.emplace_back(key, value);
    response.set_content(backToTheGame, "text/html; charset=utf-8");
    queue.post([arrived, query] { arrived(query); });
  });
  const int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    error = "cannot listen on 127.0.0.1 for the browser's answer";
    server.reset();
    return false;
  }
  address = "http://127.0.0.1:" + std::to_string(port) + path;
  away.emplace();
  thread = std::thread([s = server.get()] { s->listen_after_bind(); });
  // A stop asked for before the server runs is lost, and the thread would listen for good:
  // a dialog given up at once (no browser could be opened) then hung the game in the join.
  const auto givenUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server->is_running() && std::chrono::steady_clock::now() < givenUp) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace services
