#pragma once
// HTTP GET without blocking: transfers run inside libcurl's multi interface, and the frame
// loop pumps them, so every completion callback runs on the main thread during a frame.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

struct HttpResponse {
  long status = 0;       // HTTP status; 0 when no answer came
  std::string body;
  std::string error;     // empty on a completed exchange
  std::string url;
  bool succeeded() const { return error.empty() && status >= 200 && status < 300; }
};

using HttpRequestId = std::uint64_t;

class HttpClient {
 public:
  using Callback = std::function<void(const HttpResponse&)>;
  static HttpClient& shared();
  ~HttpClient();

  // Starts a GET of an http or https address (other schemes are refused with an error
  // response delivered at the next pump). Bodies over maxBytes fail.
  HttpRequestId get(const std::string& url, Callback done, double timeoutSeconds = 15,
                    std::size_t maxBytes = 16u << 20);
  void cancel(HttpRequestId id);
  // Moves transfers on and runs the callbacks of those that finished.
  void pump();
  std::size_t activeRequests() const { return requests.size(); }
  // Blocks up to the given time for network activity (the loop's idle wait).
  void wait(int milliseconds);

 struct Request;  // one transfer; defined with the client

 private:
  friend struct LayerServices;
  HttpClient();
  void* multi = nullptr;  // CURLM*
  std::map<HttpRequestId, std::unique_ptr<Request>> requests;
  HttpRequestId nextId = 1;
};

}  // namespace engine
