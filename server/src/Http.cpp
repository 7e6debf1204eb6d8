/*
 * Serves HTTP over Boost.Asio and Beast: it accepts connections, answers their requests in turn
 * through a table of routes and, when a handler opens a stream, keeps the connection as a chunked
 * response that other threads feed. A socket passes from the accept loop through the per-peer
 * count to a session, which reads a request, has the router call the handler, writes the answer
 * and waits for the next request. A session's handlers run on its own strand, while what a stream
 * shares with its senders lies behind the stream's mutex, where a busy flag lets one writer at a
 * time use the socket. The order is to add the routes, bind, run and at last stop; the router must
 * outlive the listener, which holds only a reference to it.
 */
#include "Http.h"

#include <pthread.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>

#include "Web.h"

namespace nibblebox::server::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int backlog = 4096;
constexpr size_t headerBytes = 16 * 1024;
const char jsonType[] = "application/json; charset=utf-8";

// The casts matter: tolower on a negative char, as a byte above 127 may be, is undefined.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Gives the first match in the order of the fields, or null. The pointer leads into the given
// fields, so it holds only while they are not changed. Header names are compared in any case,
// parameter names exactly.
const std::string* findField(const Fields& fields, const std::string& name, bool anyCase) {
  for (const auto& [key, value] : fields) {
    if (anyCase ? sameName(key, name) : key == name) return &value;
  }
  return nullptr;
}

// A header value that would end its line early is not written: it could add headers of its own.
bool safeHeaderText(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The message goes in unescaped, so pass only fixed text without quotes, backslashes or control
// characters.
std::string errorJson(const std::string& message) { return "{\"error\" : \"" + message + "\"}"; }

// Frames text as one piece of a chunked body: its length in hex, a line end, the text, a line end.
// Sixteen bytes of text thus begin with "10". An empty text would give "0" and two line ends,
// which is the mark that ends the whole body, so writeMore() and flush() look whether anything is
// pending before they call this.
std::string chunk(const std::string& text) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", text.size());
  return size + text + "\r\n";
}

std::string reason(int status) {
  const auto text = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  return text.empty() ? "Unknown" : std::string(text);
}

}  // namespace

bool Request::hasParam(const std::string& name) const { return findField(params, name, false) != nullptr; }

// An absent parameter and an empty one both come back as an empty string; hasParam() tells them
// apart.
std::string Request::param(const std::string& name) const {
  const std::string* value = findField(params, name, false);
  return value ? *value : std::string();
}

bool Request::hasHeader(const std::string& name) const { return findField(headers, name, true) != nullptr; }

std::string Request::header(const std::string& name) const {
  const std::string* value = findField(headers, name, true);
  return value ? *value : std::string();
}

// Replaces a value already held under the same name in any case, so a name set through here goes
// out once, with the latest value.
void Response::setHeader(const std::string& name, const std::string& value) {
  for (auto& [key, held] : headers) {
    if (sameName(key, name)) {
      held = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

std::string Response::header(const std::string& name) const {
  const std::string* value = findField(headers, name, true);
  return value ? *value : std::string();
}

void Response::setContent(std::string content, const std::string& type) {
  body = std::move(content);
  setHeader("Content-Type", type);
}

// Setting the stream is what makes the session answer with an event stream: handle() then calls
// startStream(), and a body set on the response is not sent. The handler may send to the stream
// before it returns; with no session attached yet, the text waits in pending and follows the
// headers.
Stream& Response::openStream(const std::string& type) {
  stream = std::make_shared<Stream>();
  stream->type = type;
  return *stream;
}

// The pattern is compiled once, here, so a malformed one throws while routes are being set up and
// not during a request. Routes are read by the serving threads without a lock: add them all before
// run().
void Router::add(const std::string& method, const std::string& pattern, Handler handler) {
  routes.push_back({method, std::regex(pattern), std::move(handler)});
}

// Tries the routes in the order they were added and stops at the first whose method and pattern
// fit, so a narrow pattern must come before a broad one that also covers it. The pattern has to
// match the whole decoded path. A path known only under another method also ends as 404.
void Router::route(Request& request, Response& response) const {
  // HEAD runs the GET handler; send() later leaves the body out but keeps its length in the
  // headers.
  const std::string& method = request.method == "HEAD" ? std::string("GET") : request.method;
  for (const Route& route : routes) {
    if (route.method != method) continue;
    std::smatch found;
    if (!std::regex_match(request.path, found, route.pattern)) continue;
    // Entry 0 is the whole path and the pattern's groups follow from 1; a group that took no part
    // in the match is an empty string, so the positions stay fixed.
    request.matches.clear();
    for (const auto& group : found) request.matches.push_back(group.str());
    route.handler(request, response);
    return;
  }
  response.status = 404;
}

// Besides the listed origins, pages of this same machine are allowed on any port. What follows the
// scheme is cut at the first colon and compared whole: "localhost:3000" becomes "localhost" and
// passes, while "localhost.test" stays as it is and fails. An origin without "://", such as
// "null", passes only through the list.
bool originAllowed(const std::string& origin, const std::vector<std::string>& allowed) {
  if (origin.empty()) return false;
  for (const std::string& one : allowed) {
    if (one == "*" || one == origin) return true;
  }
  const size_t scheme = origin.find("://");
  if (scheme == std::string::npos) return false;
  std::string host = origin.substr(scheme + 3);
  // An IPv6 host has colons of its own, so it is tested before the cut at the first colon: the
  // five characters must end the text or be followed by a port.
  if (host.rfind("[::1]", 0) == 0) return host.size() == 5 || host[5] == ':';
  host = host.substr(0, host.find(':'));
  return host == "127.0.0.1" || host == "localhost";
}

class Session;

struct Listener::Impl {
  Impl(const Router& routes, Limits limits, Log log) : routes(routes), limits(std::move(limits)), log(std::move(log)) {}

  void accept();
  void admit(tcp::socket socket);
  void release(const std::string& peer, Session* session);

  const Router& routes;
  Limits limits;
  Log log;
  // Guards perPeer, refusedPeer and sessions, which the accept loop, ending sessions and callers
  // of stop() and openConnections() reach from different threads.
  mutable std::mutex mutex;
  std::map<std::string, int> perPeer;
  std::map<std::string, bool> refusedPeer;  // told the log once while a peer is over its cap
  // Weak, so that this list keeps no session alive; the pending handlers do that. The raw pointer
  // is the key because a session removes itself in its destructor, when no shared pointer to it
  // can be had any more.
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::vector<std::thread> threads;
  std::atomic<bool> stopping{false};
  // Last, so that handlers still queued (and the sessions they hold) go before the rest.
  net::io_context io;
  // Has a strand of its own, so closing it from stop() cannot run at the same moment as the accept
  // handler.
  tcp::acceptor acceptor{net::make_strand(io)};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
};

// One client connection: requests read with time limits, answered in turn, and possibly turned
// into an event stream, which the connection then writes until it ends or the client goes.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Listener::Impl& owner, tcp::socket socket, std::string peer)
      : owner(owner), socket(std::move(socket)), timer(this->socket.get_executor()), peer(std::move(peer)) {}
  // The place held for the peer is given back here and not in finish(): a finished session lives
  // on until its last cancelled handler lets go of it. release() takes the listener's mutex, so
  // the last reference to a session must never be dropped with that mutex held.
  ~Session() { owner.release(peer, this); }

  void start() { waitForRequest(); }
  net::any_io_executor socketExecutor() { return socket.get_executor(); }

  // From any thread.
  void close() {
    net::post(socket.get_executor(), [self = shared_from_this()] { self->finish(); });
  }

  // Under the stream's lock, from any thread: writes what the socket takes at once, which is
  // how most events go out, with no hand-over to the connection's thread. The lock keeps this
  // from crossing the socket's close.
  size_t writeNow(const std::string& bytes, beast::error_code& error) {
    return socket.socket().write_some(net::buffer(bytes), error);
  }

  // On the connection's strand: hands what the stream queued to the socket, until nothing is
  // left; the stream is busy meanwhile, so its sends queue behind.
  void writeMore() {
    if (closed) return;
    bool last = false, abrupt = false;
    {
      // Once a round is taken under the lock, busy stays true, so a send from another thread adds
      // to pending and the next round picks it up. It is cleared only under the same lock that
      // finds nothing left; a sender therefore sees either a running writer or an idle socket, and
      // bytes cannot be lost or mixed.
      std::lock_guard<std::mutex> lock(stream->mutex);
      abrupt = stream->abrupt;
      if (!abrupt) {
        // What was carried over is already framed, either the headers or the rest of a
        // half-written chunk, so it goes first and as it is. Pending text is still raw and becomes
        // one chunk, however many sends it came from.
        out = std::move(stream->carried);
        stream->carried.clear();
        if (!stream->pending.empty()) out += chunk(stream->pending);
        stream->pending.clear();
        if (stream->ending) {
          out += "0\r\n\r\n";
          last = true;
        }
      }
      if (!abrupt && out.empty()) {
        stream->busy = false;
        return;
      }
    }
    if (abrupt) return finish();
    net::async_write(socket, net::buffer(out), [self = shared_from_this(), last](beast::error_code error, size_t) {
      self->out.clear();
      if (error || last) return self->finish();
      {
        std::lock_guard<std::mutex> lock(self->stream->mutex);
        self->stream->lastWrite = Clock::now();
      }
      self->writeMore();
    });
  }

  void post(std::function<void()> work) { net::post(socket.get_executor(), std::move(work)); }
  // On any of the server's threads.
  void postAnywhere(std::function<void()> work) { net::post(owner.io, std::move(work)); }

 private:
  // Two limits apply in turn: idleTime until the first byte arrives, then headerTime for the rest
  // of the header. Bytes left in the buffer belong to a request the client sent early; they are
  // parsed at once, since waiting for the socket could then wait for nothing.
  void waitForRequest() {
    if (buffer.size() > 0) return readHeader();
    socket.expires_after(owner.limits.idleTime);
    socket.async_read_some(buffer.prepare(1024), [self = shared_from_this()](beast::error_code error, size_t read) {
      if (error) return self->finish();
      self->buffer.commit(read);
      self->readHeader();
    });
  }

  void readHeader() {
    // A Beast parser serves one message only, so each request gets a new one.
    parser.emplace();
    parser->header_limit(headerBytes);
    parser->body_limit(owner.limits.maxBodyBytes);
    socket.expires_after(owner.limits.headerTime);
    bhttp::async_read_header(socket, buffer, *parser, [self = shared_from_this()](beast::error_code error, size_t) {
      self->onHeader(error);
    });
  }

  void onHeader(beast::error_code error) {
    // A declared length above the limit already fails with the header, before any of the body is
    // read; readBody() catches a chunked body that grows past it.
    if (error == bhttp::error::body_limit) return refuse(413);
    if (error == bhttp::error::header_limit) return refuse(431);
    if (error == bhttp::error::end_of_stream || error == beast::error::timeout || error == net::error::eof ||
        error == net::error::operation_aborted || error == net::error::connection_reset) {
      return finish();
    }
    if (error) return refuse(400);
    if (parser->is_done()) return handle();
    const auto& head = parser->get();
    const auto expect = head[bhttp::field::expect];
    // Such a client holds its body back until it is told to go on. The text is static because the
    // write outlives this call.
    if (sameName(std::string(expect), "100-continue")) {
      static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(socket, net::buffer(goOn), [self = shared_from_this()](beast::error_code failed, size_t) {
        if (failed) return self->finish();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    socket.expires_after(owner.limits.bodyTime);
    bhttp::async_read(socket, buffer, *parser, [self = shared_from_this()](beast::error_code error, size_t) {
      if (error == bhttp::error::body_limit) return self->refuse(413);
      if (error) return self->finish();
      self->handle();
    });
  }

  Request requestOf(bhttp::request<bhttp::string_body>& message) {
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.peer = peer;
    for (const auto& field : message) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = std::move(message.body());
    // Without a '?' the position is npos and substr() takes the whole target. The path is decoded
    // only after this cut, so an encoded question mark stays part of the path.
    const size_t query = request.target.find('?');
    request.path = urlDecode(request.target.substr(0, query), false);
    if (query != std::string::npos) request.params = decodeForm(request.target.substr(query + 1));
    // Form fields come after those of the query string, and param() returns the first match: for a
    // name given in both places the query string wins. The body itself is left whole for the
    // handler.
    if (request.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
      for (auto& pair : decodeForm(request.body)) request.params.push_back(std::move(pair));
    }
    return request;
  }

  void handle() {
    keepOpen = parser->get().keep_alive() && !owner.stopping;
    Request request = requestOf(parser->get());
    parser.reset();
    Response response;
    const std::string origin = request.header("Origin");
    const bool crossOrigin = originAllowed(origin, owner.limits.allowedOrigins);
    if (request.method == "OPTIONS") {
      // A browser asks before a call from another page: told yes only for the origins allowed.
      response.status = crossOrigin || origin.empty() ? 204 : 403;
      if (response.status == 403) response.setContent(errorJson("This origin may not call the server"), jsonType);
      if (crossOrigin) {
        response.setHeader("Access-Control-Allow-Methods", "GET, PUT, POST, PATCH, DELETE, OPTIONS");
        const std::string asked = request.header("Access-Control-Request-Headers");
        response.setHeader("Access-Control-Allow-Headers",
                           safeHeaderText(asked) && !asked.empty() ? asked
                                                                   : "Authorization, Content-Type, X-Firebase-ETag, if-match");
        response.setHeader("Access-Control-Max-Age", "600");
      } else if (origin.empty()) {
        response.setHeader("Allow", "GET, PUT, POST, PATCH, DELETE, OPTIONS");
      }
    } else {
      try {
        owner.routes.route(request, response);
      } catch (...) {
        // The path only: a query string may carry a token.
        owner.log("a request to " + request.path + " failed inside the server");
        // Starts afresh, so headers, body or a stream the handler had set before it failed do not
        // go out with the error.
        response = Response{};
        response.status = 500;
        response.setContent(errorJson("Internal error"), jsonType);
      }
    }
    // Added after routing, so that the router's 404 and the 500 above carry it too; without it a
    // browser would hide the answer from the calling page. The answer names the caller's origin,
    // hence Vary for caches.
    if (crossOrigin) {
      response.setHeader("Access-Control-Allow-Origin", origin);
      response.setHeader("Vary", "Origin");
    }
    if (response.stream) return startStream(response);
    if (response.status >= 400 && response.body.empty()) {
      const char* what = response.status == 404 ? "Not found" : response.status == 405 ? "Method not allowed" : "Bad request";
      response.setContent(errorJson(what), jsonType);
    }
    send(response, request.method == "HEAD");
  }

  // Expects keepOpen to be settled already. The three framing headers are left out when a handler
  // has set them, because a second, different length or connection rule would make the client
  // misread where the answer ends. An idle limit of 15000 gives "timeout=15".
  std::string headOf(const Response& response, const std::string& framing) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
      if (!safeHeaderText(name) || !safeHeaderText(value) || sameName(name, "Content-Length") ||
          sameName(name, "Connection") || sameName(name, "Transfer-Encoding")) {
        continue;
      }
      head += name + ": " + value + "\r\n";
    }
    head += "X-Content-Type-Options: nosniff\r\n";
    head += framing;
    head += keepOpen ? "Keep-Alive: timeout=" + std::to_string(owner.limits.idleTime.count() / 1000) + "\r\n"
                     : "Connection: close\r\n";
    return head + "\r\n";
  }

  void send(const Response& response, bool headOnly) {
    // The bytes live in the member because the write goes on after this function has returned.
    out = headOf(response, "Content-Length: " + std::to_string(response.body.size()) + "\r\n");
    if (!headOnly) out += response.body;
    socket.expires_after(owner.limits.bodyTime);
    net::async_write(socket, net::buffer(out), [self = shared_from_this()](beast::error_code error, size_t) {
      self->out.clear();
      if (error) return self->finish();
      if (!self->keepOpen) return self->linger();
      self->waitForRequest();
    });
  }

  // Closing with a request's bytes still unread would reset the connection, and the client,
  // still sending them, would lose the answer: the rest is read and dropped for a moment first.
  void linger() {
    beast::error_code ignored;
    socket.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Set once for all the reads of drain(): the limit is a point in time, so a client that keeps
    // sending does not push it further away.
    socket.expires_after(std::chrono::seconds(2));
    drain();
  }

  void drain() {
    socket.async_read_some(net::buffer(scratch), [self = shared_from_this()](beast::error_code error, size_t) {
      if (error) return self->finish();
      self->drain();
    });
  }

  // For a request that could not be read to its end. The position of the next request in the bytes
  // is then unknown, so the connection cannot be used again.
  void refuse(int status) {
    keepOpen = false;
    Response response;
    response.status = status;
    response.setContent(status == 413 ? errorJson("Data to write exceeds the maximum size that can be modified with a single request.")
                                      : errorJson("Bad request"),
                        jsonType);
    send(response, false);
  }

  void startStream(Response& response) {
    stream = response.stream;
    keepOpen = false;
    response.setHeader("Content-Type", stream->type);
    // The limit left from reading the request would otherwise cut off the stream's endless read.
    socket.expires_never();
    beast::error_code ignored;
    // Senders write straight to the socket while holding the stream's lock; a blocking socket
    // would let one slow client hold them up.
    socket.socket().non_blocking(true, ignored);
    buffer.clear();
    buffer.shrink_to_fit();
    {
      // Busy until the headers are out; what is sent meanwhile follows them.
      std::lock_guard<std::mutex> lock(stream->mutex);
      // From here on senders can reach the connection. The headers go into carried and not
      // pending, as they must not be framed as a chunk.
      stream->session = shared_from_this();
      stream->busy = true;
      stream->lastWrite = Clock::now();
      stream->carried = headOf(response, "Transfer-Encoding: chunked\r\n");
    }
    watchClient();
    armTimer();
    writeMore();
  }

  // A stream's client sends nothing more: a read that ends means it has gone.
  void watchClient() {
    socket.async_read_some(net::buffer(scratch), [self = shared_from_this()](beast::error_code error, size_t) {
      if (error) return self->finish();
      self->watchClient();
    });
  }

  // Waits for the end time or the next keep-alive, whichever is first. Sending an event moves
  // lastWrite but not the timer. With a keep-alive every 30 s and an event at 25 s, the timer
  // still fires at 30, onTimer() finds nothing due and the next wait runs to 55.
  void armTimer() {
    Clock::time_point next;
    {
      std::lock_guard<std::mutex> lock(stream->mutex);
      next = stream->endTime;
      if (stream->keepAliveEvery.count() > 0) next = std::min(next, stream->lastWrite + stream->keepAliveEvery);
    }
    // With neither an end time nor a keep-alive there is nothing to wait for, and the timer is not
    // armed again: both have to be set before the stream starts.
    if (next == Clock::time_point::max()) return;
    timer.expires_at(next);
    timer.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error || self->closed) return;
      self->onTimer();
    });
  }

  void onTimer() {
    const auto now = Clock::now();
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(stream->mutex);
      if (stream->ending) return;
      // The over callback runs with the stream's lock held, so it must not call this stream's own
      // methods. It is asked only when the timer fires, so how soon it is noticed depends on the
      // keep-alive interval.
      if (now >= stream->endTime || (stream->over && stream->over())) {
        stream->pending += stream->lastText;
        stream->ending = true;
      } else if (stream->keepAliveEvery.count() > 0 && now >= stream->lastWrite + stream->keepAliveEvery && !stream->busy) {
        stream->pending += stream->keepAliveText;
      }
      // A write already under way takes the pending text on its next round, so only an idle stream
      // needs waking.
      if (!stream->pending.empty() && !stream->busy) wake = stream->busy = true;
    }
    if (wake) writeMore();
    armTimer();
  }

  // Several handlers may arrive here for one connection, such as a failed write and the read it
  // cancels; the flag lets the first through. Closing the socket cancels the rest, and as they let
  // go of the session it is destroyed.
  void finish() {
    if (closed) return;
    closed = true;
    timer.cancel();
    beast::error_code ignored;
    if (!stream) {
      socket.socket().shutdown(tcp::socket::shutdown_both, ignored);
      socket.close();
      return;
    }
    std::function<void()> told;
    {
      // Under the stream's lock: no write from another thread can meet the socket closing.
      std::lock_guard<std::mutex> lock(stream->mutex);
      socket.socket().shutdown(tcp::socket::shutdown_both, ignored);
      socket.close();
      stream->ending = true;
      stream->pending.clear();
      stream->carried.clear();
      // Swapped out so that it runs once, and called after the lock is released so that it may use
      // the stream again without locking itself out.
      told.swap(stream->closed);
    }
    if (told) told();
  }

  Listener::Impl& owner;
  beast::tcp_stream socket;
  net::steady_timer timer;
  std::string peer;
  beast::flat_buffer buffer;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser;
  std::string out;  // what is being written
  std::shared_ptr<Stream> stream;
  bool closed = false, keepOpen = false;
  std::array<char, 64> scratch{};
};

// Queues the text or writes it on the caller's thread when the socket is idle. Queued is the
// answer in both cases, also when the direct write finds the client gone; the next send then
// returns Ended. The close callback is never run from here, only from the connection's strand, so
// a caller may hold a lock that the callback takes.
Stream::Sent Stream::send(const std::string& text, bool later) {
  std::lock_guard<std::mutex> lock(mutex);
  if (ending) return Sent::Ended;
  // The limit bounds the memory a slow client can take up. Since dropping events would leave a gap
  // in the stream, the connection is cut instead: writeMore() sees abrupt and finishes without the
  // closing chunk.
  if (pending.size() + text.size() > maxQueuedBytes) {
    ending = abrupt = true;
    pending.clear();
    if (auto to = session.lock()) to->post([to] { to->writeMore(); });
    return Sent::TooFarBehind;
  }
  // Text already pending forces queueing even on an idle socket, or this one would overtake it.
  if (later || busy || session.expired() || !pending.empty()) {
    pending += text;
    return Sent::Queued;
  }
  writeLocked(chunk(text));
  return Sent::Queued;
}

// Sends what was queued with later set as a single chunk. If a write is under way nothing is done,
// as writeMore() will take the pending text itself.
void Stream::flush() {
  std::lock_guard<std::mutex> lock(mutex);
  if (ending || busy || pending.empty() || session.expired()) return;
  std::string framed = chunk(pending);
  pending.clear();
  writeLocked(std::move(framed));
}

// With the lock held and nothing else being written: what the socket takes at once goes now,
// the rest to the connection's thread.
void Stream::writeLocked(std::string framed) {
  auto to = session.lock();
  if (!to) return;
  beast::error_code error;
  const size_t done = to->writeNow(framed, error);
  if (!error && done == framed.size()) {
    lastWrite = std::chrono::steady_clock::now();
    return;
  }
  if (error && error != net::error::would_block && error != net::error::try_again) {
    ending = true;  // the client has gone; its connection's thread closes it
    to->close();
    return;
  }
  // The socket took only part, or nothing. Of a 20-byte chunk with 12 written, the last 8 are
  // carried over; they must go out before anything else, as the client is in the middle of that
  // chunk. Busy keeps later sends behind them.
  busy = true;
  carried = error ? std::move(framed) : framed.substr(done);
  to->post([to] { to->writeMore(); });
}

void Stream::flushAll(std::vector<std::shared_ptr<Stream>> streams) {
  // A few streams are written on the spot; a crowd is cut into shares for the threads.
  constexpr size_t share = 256;
  if (streams.size() <= share) {
    for (const auto& stream : streams) stream->flush();
    return;
  }
  // Any live session will do, as it only gives access to the shared threads. If there is none, no
  // stream here has a connection to write to.
  std::shared_ptr<Session> any;
  for (const auto& stream : streams) {
    std::lock_guard<std::mutex> lock(stream->mutex);
    if ((any = stream->session.lock())) break;
  }
  if (!any) return;
  // Shared by the tasks, so the list lasts until the last of them is done. For 600 streams the
  // shares start at 0, 256 and 512, the last holding 88.
  auto all = std::make_shared<std::vector<std::shared_ptr<Stream>>>(std::move(streams));
  for (size_t from = 0; from < all->size(); from += share) {
    any->postAnywhere([all, from] {
      const size_t to = std::min(all->size(), from + share);
      for (size_t i = from; i < to; ++i) (*all)[i]->flush();
    });
  }
}

// A clean end still delivers what is pending, then the closing chunk; an abrupt one drops it. A
// busy stream needs no wake-up for a clean end, since the running writer sees the flag on its next
// round. An abrupt end is posted even then, to cut off a write that may be stuck.
void Stream::end(bool cleanly) {
  std::lock_guard<std::mutex> lock(mutex);
  if (ending) return;
  ending = true;
  abrupt = !cleanly;
  if (abrupt) pending.clear();
  auto to = session.lock();
  if (to && (!busy || abrupt)) {
    busy = true;
    to->post([to] { to->writeMore(); });
  }
}

void Stream::keepAlive(std::chrono::milliseconds every, std::string text) {
  std::lock_guard<std::mutex> lock(mutex);
  keepAliveEvery = every;
  keepAliveText = std::move(text);
}

void Stream::endAt(std::chrono::steady_clock::time_point when, std::string last, std::function<bool()> isOver) {
  std::lock_guard<std::mutex> lock(mutex);
  endTime = when;
  lastText = std::move(last);
  over = std::move(isOver);
}

// Set this before the connection finishes: a callback stored afterwards is not called.
void Stream::onClose(std::function<void()> told) {
  std::lock_guard<std::mutex> lock(mutex);
  closed = std::move(told);
}

bool Stream::ended() const {
  std::lock_guard<std::mutex> lock(mutex);
  return ending;
}

void Listener::Impl::accept() {
  // Each accepted socket gets a strand of its own, so one connection's handlers never overlap
  // although several threads run them.
  acceptor.async_accept(net::make_strand(io), [this](beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted || stopping || !acceptor.is_open()) return;
    if (!error) admit(std::move(socket));
    accept();
  });
}

void Listener::Impl::admit(tcp::socket socket) {
  beast::error_code error;
  const auto remote = socket.remote_endpoint(error);
  if (error) return;
  const std::string peer = remote.address().to_string();
  bool refused = false, tell = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Counted here under the lock, before the session exists, and given back by release(). With a
    // cap of 2 the third connection is refused without being counted; a cap of 0 or less means no
    // limit.
    int& open = perPeer[peer];
    if (limits.perPeer > 0 && open >= limits.perPeer) {
      refused = true;
      tell = !refusedPeer[peer];
      refusedPeer[peer] = true;
    } else {
      ++open;
    }
  }
  if (refused) {
    if (tell) log("refused connections from " + peer + ": it already holds " + std::to_string(limits.perPeer));
    static const std::string busy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 48\r\n"
        "Connection: close\r\n\r\n{\"error\" : \"Too many connections from this address\"}";
    // This runs in the accept loop, so a client that does not read must not hold it up: what the
    // socket does not take at once is dropped.
    socket.non_blocking(true, error);
    net::write(socket, net::buffer(busy), error);
    socket.close(error);
    return;
  }
  // Sends small events at once; otherwise the system may hold them back to join them with later
  // data.
  socket.set_option(tcp::no_delay(true), error);
  auto session = std::make_shared<Session>(*this, std::move(socket), peer);
  {
    std::lock_guard<std::mutex> lock(mutex);
    sessions[session.get()] = session;
  }
  session->start();
}

void Listener::Impl::release(const std::string& peer, Session* session) {
  std::lock_guard<std::mutex> lock(mutex);
  sessions.erase(session);
  const auto open = perPeer.find(peer);
  if (open != perPeer.end() && --open->second <= 0) {
    perPeer.erase(open);
    // The log falls silent until the peer's last connection has gone, not merely until it is under
    // its cap again.
    refusedPeer.erase(peer);
  }
}

Listener::Listener(const Router& routes, Limits limits, Log log)
    : impl(std::make_shared<Impl>(routes, std::move(limits), std::move(log))) {}

Listener::~Listener() { stop(); }

// Returns the port in use, or 0 with the error filled in. Port 0 lets the system choose, which is
// why the answer is read back from the socket. Only the first address found for the name is used.
int Listener::bind(const std::string& address, int port, std::string& error) {
  beast::error_code failed;
  tcp::resolver resolver(impl->io);
  const auto found = resolver.resolve(address, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, failed);
  if (failed || found.empty()) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + " (" + failed.message() + ")";
    return 0;
  }
  const tcp::endpoint endpoint = found.begin()->endpoint();
  tcp::acceptor& acceptor = impl->acceptor;
  // Each step runs only if those before it succeeded, so the message tells the first failure.
  // Closing the acceptor afterwards makes run() do nothing.
  acceptor.open(endpoint.protocol(), failed);
  // The port is this server's alone: SO_REUSEADDR only, so a second server cannot share it.
  if (!failed) acceptor.set_option(net::socket_base::reuse_address(true), failed);
  if (!failed) acceptor.bind(endpoint, failed);
  if (!failed) acceptor.listen(backlog, failed);
  if (failed) {
    beast::error_code ignored;
    acceptor.close(ignored);
    error = "cannot listen on " + address + ":" + std::to_string(port) + " (" + failed.message() + ")";
    return 0;
  }
  return acceptor.local_endpoint().port();
}

void Listener::run(int threads) {
  Impl& s = *impl;
  if (!s.threads.empty() || !s.acceptor.is_open()) return;
  // Keeps the threads from returning while no work is queued; stop() takes it away.
  s.work.emplace(s.io.get_executor());
  net::post(s.acceptor.get_executor(), [&s] { s.accept(); });
  // The threads inherit this mask: with SIGPIPE blocked, a client gone mid-write ends that write
  // with an error and never takes the process down, whatever the program does with the signal.
  sigset_t brokenPipe, before;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
  for (int i = 0; i < std::max(1, threads); ++i) {
    s.threads.emplace_back([&s] {
      for (;;) {
        // An exception from a handler leaves io.run(), which may simply be called again; without
        // the loop each failure would cost a thread.
        try {
          s.io.run();
          return;
        } catch (const std::exception& failure) {
          s.log(std::string("a connection failed inside the server: ") + failure.what());
        }
      }
    });
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Only the first call acts, so the destructor may follow an explicit stop. It joins the serving
// threads and therefore must not be called from a handler, which would wait for its own thread.
void Listener::stop() {
  Impl& s = *impl;
  if (s.stopping.exchange(true)) return;
  net::post(s.acceptor.get_executor(), [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
  });
  // Declared outside the lock on purpose: letting go of a session can destroy it, and its
  // destructor takes the same mutex.
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& [raw, held] : s.sessions) {
      if (auto session = held.lock()) open.push_back(std::move(session));
    }
  }
  for (auto& session : open) session->close();
  open.clear();
  // After this the threads return once the cancelled handlers have run, so the acceptor and the
  // sessions must have been told to close first.
  s.work.reset();
  if (s.threads.empty()) {
    // Never served: what was queued (the acceptor's close) runs here.
    s.io.run();
  }
  for (auto& thread : s.threads) thread.join();
  s.threads.clear();
}

size_t Listener::threadCount() const { return impl->threads.size(); }

// Counts sessions not yet destroyed, so one that has just closed may still be included.
size_t Listener::openConnections() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->sessions.size();
}

}  // namespace nibblebox::server::http
