#pragma once
// A server on loopback that answers the game's clients with the replies a harness sets for
// each input, so that the input reaches the client's parsers the way a server's bytes do:
// through a real connection, curl and the engine's HTTP client. Bodies are sent in chunks of
// varying sizes, so a line end or a character may fall across two reads.
//
// The harness thread sets the replies and pumps the main thread's side; the server's own
// threads answer. One request per connection, so nothing is left open between inputs.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/Http.h"
#include "engine/MainThreadQueue.h"

namespace fuzz {

struct CannedReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

class CannedServer {
 public:
  CannedServer() {
    server.set_keep_alive_max_count(1);
    server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
      if (response.status == 404) response.set_content("{\"error\":\"not here\"}", "application/json");
    });
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) std::abort();
    serving = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  ~CannedServer() {
    server.stop();
    serving.join();
  }
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

  // The reply to every request for `path` (without its query) until the replies are cleared;
  // the first request for it gets `first`, later ones `later`.
  void set(const std::string& path, CannedReply first, CannedReply later) {
    std::lock_guard<std::mutex> lock(mutex);
    replies[path] = {std::move(first), std::move(later), 0};
  }
  void set(const std::string& path, const CannedReply& reply) { set(path, reply, reply); }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    replies.clear();
  }
  // How many requests for `path` have been answered since it was set.
  int answered(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = replies.find(path);
    return found == replies.end() ? 0 : found->second.answered;
  }

 private:
  struct Replies {
    CannedReply first;
    CannedReply later;
    int answered = 0;
  };

  void answer(const httplib::Request& request, httplib::Response& response) {
    CannedReply reply{404, "application/json", "{\"error\":\"not here\"}"};
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto found = replies.find(request.path);
      if (found != replies.end()) {
        reply = found->second.answered == 0 ? found->second.first : found->second.later;
        ++found->second.answered;
      }
    }
    response.status = reply.status;
    auto body = std::make_shared<std::string>(std::move(reply.body));
    response.set_chunked_content_provider(reply.contentType, [body](std::size_t offset, httplib::DataSink& sink) {
      // 1, 3, 7, 2, 64, 5 and 1024 bytes in turn, by where the piece starts.
      static const std::size_t pieces[] = {1, 3, 7, 2, 64, 5, 1024};
      std::size_t at = offset, turn = 0;
      while (at < body->size()) {
        const std::size_t size = std::min(pieces[turn++ % std::size(pieces)], body->size() - at);
        if (!sink.write(body->data() + at, size)) return false;
        at += size;
      }
      sink.done();
      return true;
    });
  }

  httplib::Server server;
  std::thread serving;
  int port = 0;
  std::mutex mutex;
  std::map<std::string, Replies> replies;
};

// Runs the main thread's side of the clients (HTTP deliveries, the main-thread queue) until
// `done` holds; false when it does not within the time, which is a hang worth saving.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    engine::HttpClient::shared().pump();
    engine::MainThreadQueue::shared().run();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    engine::HttpClient::shared().wait(2);
  }
}

}  // namespace fuzz
