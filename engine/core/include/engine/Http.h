#pragma once
// HTTP without blocking the frame: transfers run on the client's own network thread (libcurl's
// multi interface), and everything they deliver waits for the director's update, so every
// callback runs on the main thread during a frame. A reply arriving while the loop is at rest
// wakes it (through MainThreadQueue's waker).
//
// Every transfer belongs to a handle: destroying the handle (a screen holds it as a member)
// cancels the transfer, and none of its callbacks runs afterwards.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace engine {

class MainThreadQueue;

enum class HttpMethod { Get, Put, Patch, Post, Delete };

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;       // http or https only
  HttpHeaders headers;   // sent as given; a name or value holding a line break is refused
  std::string body;      // sent with PUT, PATCH and POST (and DELETE when not empty)
  double timeoutSeconds = 15;       // the whole exchange
  std::size_t maxBytes = 16u << 20; // a longer reply fails
  int maxRedirects = 5;             // followed only to http and https
};

struct HttpStreamRequest {
  std::string url;
  HttpHeaders headers;          // e.g. Accept: text/event-stream
  double idleSeconds = 60;      // no byte for this long ends the stream with an error
  std::size_t maxLineBytes = 16u << 20;  // a longer line ends the stream with an error
  int maxRedirects = 5;
};

struct HttpResponse {
  long status = 0;  // HTTP status of the last reply; 0 when no answer came
  // The last reply's headers, names in lower case ("content-type", "location", "etag").
  std::map<std::string, std::string> headers;
  std::string body;
  std::string error;  // empty on a completed exchange
  std::string url;    // as asked for
  bool succeeded() const { return error.empty() && status >= 200 && status < 300; }
  // The value of a header, any case of name; empty when absent.
  std::string header(const std::string& name) const;
};

using HttpRequestId = std::uint64_t;

// Owns one transfer: moving it moves the ownership, destroying or resetting it cancels.
class [[nodiscard]] HttpHandle {
 public:
  HttpHandle() = default;
  ~HttpHandle();
  HttpHandle(HttpHandle&& other) noexcept : requestId(std::exchange(other.requestId, 0)) {}
  HttpHandle& operator=(HttpHandle&& other) noexcept;
  HttpHandle(const HttpHandle&) = delete;
  HttpHandle& operator=(const HttpHandle&) = delete;
  // Cancels the transfer (closes a stream); its callbacks never run. Safe inside them.
  void reset();
  // True until the transfer ended and its last callback ran, or it was cancelled.
  bool active() const;
  HttpRequestId id() const { return requestId; }

 private:
  friend class HttpClient;
  explicit HttpHandle(HttpRequestId id) : requestId(id) {}
  HttpRequestId requestId = 0;
};

class HttpClient {
 public:
  using Callback = std::function<void(const HttpResponse&)>;
  struct StreamCallbacks {
    // Once, when the final reply's status and headers are in (before any line). May be empty.
    std::function<void(const HttpResponse&)> onOpen;
    // Each complete line of a successful (2xx) reply, without its end (\n, \r\n or \r).
    std::function<void(const std::string&)> onLine;
    // Once, when the stream ends by itself: a clean end by the server leaves error empty; an
    // idle time-out, a broken connection or a refusal set it. A reply that is not 2xx gives
    // its body here (up to 64 KB) instead of lines. Never called after the caller closed it.
    std::function<void(const HttpResponse&)> onEnd;
  };

  static HttpClient& shared();
  ~HttpClient();

  // Starts an exchange; the callback runs once, during a frame. Other schemes than http and
  // https are refused with an error response delivered at the next frame.
  HttpHandle send(HttpRequest request, Callback done);
  HttpHandle get(const std::string& url, Callback done, double timeoutSeconds = 15,
                 std::size_t maxBytes = 16u << 20);
  // A long-lived reply (an event stream) delivered line by line, with no total time-out and no
  // size cap, only the idle time-out.
  HttpHandle openStream(HttpStreamRequest request, StreamCallbacks callbacks);

  // Hands the callbacks whatever the network thread has collected since the last frame.
  void pump();
  std::size_t activeRequests() const { return requests.size(); }
  // Work for the frame loop: an exchange under way or anything waiting to be delivered. A
  // stream waiting for bytes is not work; bytes arriving wake the loop.
  bool isBusy() const;
  // Blocks up to the given time until something waits to be delivered (tests).
  void wait(int milliseconds);

  struct Request;   // the main thread's record of a transfer
  struct Transfer;  // the network thread's
  struct Delivery;  // what the network thread hands over

 private:
  friend class HttpHandle;
  HttpClient();
  void cancel(HttpRequestId id);
  bool isActive(HttpRequestId id) const { return requests.count(id) != 0; }
  // Registers the record and builds its transfer; null when it was refused (the refusal is
  // then on its way to the callback). `id` is the new request's either way.
  std::unique_ptr<Transfer> begin(std::shared_ptr<Request> record, const HttpHeaders& headers, int maxRedirects,
                                  HttpRequestId& id);
  HttpHandle start(std::unique_ptr<Transfer> transfer, HttpRequestId id);
  void refuse(HttpRequestId id, const std::string& why);
  void runNetwork();
  // Loads libcurl and makes the multi handle as the first transfer starts (the program does
  // not link it: see CurlLibrary.h); false for good, saying why in `networkError`, when it
  // cannot be had.
  bool haveNetwork();

  void* multi = nullptr;  // CURLM*, used only by the network thread (and its wake-up); null until the first transfer
  std::string networkError;  // why there is no network, once that is known
  std::map<HttpRequestId, std::shared_ptr<Request>> requests;  // main thread
  HttpRequestId nextId = 1;

  // Shared with the network thread.
  mutable std::mutex mutex;
  std::condition_variable delivered;
  std::vector<std::unique_ptr<Transfer>> starting;
  std::vector<HttpRequestId> cancelling;
  std::vector<Delivery> inbox;
  bool stopping = false;
  MainThreadQueue* wakeQueue = nullptr;  // taken on the main thread; outlives the client
  std::thread network;  // started with the first transfer
  void handOver(Delivery delivery);  // network thread
};

}  // namespace engine
