#pragma once
// The server's HTTP/1.1 layer: requests and replies, routes matched by pattern, event streams
// written from any thread, and a listener that serves every connection from a few threads
// (Boost.Asio underneath), so an open connection costs memory, not a thread.
//
//   http::Router routes;
//   routes.get("/hello/(\\w+)", [](const http::Request& q, http::Response& r) {
//     r.setContent("{\"hi\":\"" + q.matches[1] + "\"}", "application/json");
//   });
//   http::Listener listener(routes, http::Limits{}, log);
//   int port = listener.bind("127.0.0.1", 0, error);
//   listener.run(2);
//   ...
//   listener.stop();

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace nibblebox::server::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // as sent; HEAD is routed as GET
  std::string target;  // the path and query as sent
  std::string path;    // the target's path, percent-decoded
  Fields params;       // the query's values and, for a form post, the form's
  Fields headers;
  std::string body;
  std::string peer;                  // the client's address
  std::vector<std::string> matches;  // the route's groups; [0] is the whole path

  bool hasParam(const std::string& name) const;
  std::string param(const std::string& name) const;  // the first value, or empty
  bool hasHeader(const std::string& name) const;     // header names in any case
  std::string header(const std::string& name) const;
};

class Stream;

struct Response {
  int status = 200;
  std::string body;
  Fields headers;
  std::shared_ptr<Stream> stream;  // set by openStream()

  void setHeader(const std::string& name, const std::string& value);  // replaces one of the name
  std::string header(const std::string& name) const;
  void setContent(std::string content, const std::string& type);
  // Makes this reply an open stream of `type`: the status and headers go out when the handler
  // returns, then whatever is sent on the stream, until it ends or the client goes.
  Stream& openStream(const std::string& type);
};

class Session;

// An open reply the server writes to as things happen. Every call may come from any thread.
class Stream {
 public:
  // A stream whose client reads this much less than is sent is ended: it has fallen too far
  // behind, and its client reconnects for the whole value again.
  static constexpr size_t maxQueuedBytes = 16u << 20;

  enum class Sent { Queued, Ended, TooFarBehind };
  // Queues text for the client and, unless `later`, writes it at once when the socket takes it.
  // TooFarBehind: this text made the queue too long, and the stream has ended; Ended: it had
  // already.
  Sent send(const std::string& text, bool later = false);
  // Writes what was queued `later` on each stream; many streams are written side by side on the
  // server's threads.
  static void flushAll(std::vector<std::shared_ptr<Stream>> streams);
  // Ends the stream: `cleanly`, after what is queued and with the reply's proper end; else at
  // once. The connection closes with it either way.
  void end(bool cleanly = true);
  // Sends `text` whenever nothing else was sent for `every`.
  void keepAlive(std::chrono::milliseconds every, std::string text);
  // Sends `last` and ends cleanly at `when`, or at the first keep-alive that finds `over` true
  // (for a clock of the program's own).
  void endAt(std::chrono::steady_clock::time_point when, std::string last, std::function<bool()> over = {});
  // Told once, on the connection's thread, when the stream has ended for whatever reason (the
  // client went, end(), the server stopped). Set it before the handler returns.
  void onClose(std::function<void()> closed);
  bool ended() const;

 private:
  friend class Session;
  friend struct Response;
  void flush();
  void writeLocked(std::string framed);
  mutable std::mutex mutex;
  std::string type;
  std::string pending;  // text not yet handed to the socket
  std::string carried;  // framed bytes the socket did not take at once
  bool ending = false, abrupt = false;
  bool busy = false;  // the connection's thread is writing: sends queue behind it
  std::weak_ptr<Session> session;
  std::function<void()> closed;
  std::chrono::steady_clock::time_point lastWrite;
  std::chrono::milliseconds keepAliveEvery{0};
  std::string keepAliveText;
  std::chrono::steady_clock::time_point endTime = std::chrono::steady_clock::time_point::max();
  std::string lastText;
  std::function<bool()> over;
};

using Handler = std::function<void(const Request&, Response&)>;

class Router {
 public:
  // Patterns are regular expressions the whole decoded path must match.
  void get(const std::string& pattern, Handler handler) { add("GET", pattern, std::move(handler)); }
  void post(const std::string& pattern, Handler handler) { add("POST", pattern, std::move(handler)); }
  void put(const std::string& pattern, Handler handler) { add("PUT", pattern, std::move(handler)); }
  void patch(const std::string& pattern, Handler handler) { add("PATCH", pattern, std::move(handler)); }
  void remove(const std::string& pattern, Handler handler) { add("DELETE", pattern, std::move(handler)); }
  void add(const std::string& method, const std::string& pattern, Handler handler);

  // Answers with the first route of the method whose pattern matches; 404 when none does.
  void route(Request& request, Response& response) const;

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  std::vector<Route> routes;
};

struct Limits {
  std::chrono::milliseconds headerTime{10000};  // from a request's first byte to its last header
  std::chrono::milliseconds bodyTime{30000};    // for its body
  std::chrono::milliseconds idleTime{60000};    // a kept-alive connection waiting for its next request
  int perPeer = 64;                             // open connections per client address; 0: no cap
  size_t maxBodyBytes = 1 << 20;
  // Web pages of these origins may call the server from a browser (besides pages served from
  // this machine's loopback addresses).
  std::vector<std::string> allowedOrigins;
};

class Listener {
 public:
  using Log = std::function<void(const std::string&)>;
  Listener(const Router& routes, Limits limits, Log log);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Listens on the address (a backlog of 4,096); the port bound, or 0 with the reason.
  int bind(const std::string& address, int port, std::string& error);
  // Serves on `threads` threads of its own until stop().
  void run(int threads);
  // Stops listening and closes every connection at once (open streams end), then waits for
  // the threads. Safe to call twice.
  void stop();
  size_t threadCount() const;
  size_t openConnections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl;
};

// Whether a web page of `origin` may call the server: loopback pages and the allowed ones.
bool originAllowed(const std::string& origin, const std::vector<std::string>& allowed);

}  // namespace nibblebox::server::http
