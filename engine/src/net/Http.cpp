/*
 * Fetches web addresses with curl's multi interface, driven by the caller's own loop. get sets a
 * request up and returns an id, pump moves the data and hands over results, and wait sleeps until
 * there may be something to pump. A request stays in the map under its id until it finishes or is
 * cancelled, and curl carries that id so a finished transfer can be matched to its entry. Failures
 * known already in get are also reported through the callback from pump, never from get itself.
 */
#include "engine/Http.h"

#include <curl/curl.h>

#include <vector>

#include "engine/Log.h"

namespace engine {

// Curl keeps a raw pointer to this while the transfer runs, so it lives on the heap and must not
// be freed before its easy handle is detached. No destructor does that: the code that removes a
// request cleans up the handle first.
struct HttpClient::Request {
  CURL* easy = nullptr;
  Callback done;
  HttpResponse response;
  std::size_t maxBytes = 0;
  bool tooLarge = false;
  bool refused = false;  // never started; fails at the next pump
};

namespace {
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* request = static_cast<HttpClient::Request*>(user);
  const std::size_t bytes = size * count;
  // Checked before appending, so the body never exceeds the limit: with 900 of 1000 bytes held, a
  // piece of 100 fits and one of 101 ends the transfer.
  if (request->response.body.size() + bytes > request->maxBytes) {
    request->tooLarge = true;
    return 0;  // aborts the transfer
  }
  request->response.body.append(data, bytes);
  return bytes;
}

// The address without its query: queries may carry tokens, which never go to the log.
std::string forLog(const std::string& url) { return url.substr(0, url.find('?')); }

bool isWebAddress(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}
}  // namespace

HttpClient::HttpClient() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi = curl_multi_init();
}

// Easy handles are detached and freed before the multi handle they belong to. Callbacks of
// unfinished requests are not called.
HttpClient::~HttpClient() {
  for (auto& [id, request] : requests) {
    if (request->easy) {
      curl_multi_remove_handle(static_cast<CURLM*>(multi), request->easy);
      curl_easy_cleanup(request->easy);
    }
  }
  requests.clear();
  curl_multi_cleanup(static_cast<CURLM*>(multi));
}

HttpRequestId HttpClient::get(const std::string& url, Callback done, double timeoutSeconds, std::size_t maxBytes) {
  const HttpRequestId id = nextId++;
  auto request = std::make_unique<Request>();
  request->done = std::move(done);
  request->response.url = url;
  request->maxBytes = maxBytes;
  if (!isWebAddress(url)) {
    request->refused = true;
    request->response.error = "only http and https addresses are fetched";
    requests[id] = std::move(request);
    return id;
  }
  CURL* easy = curl_easy_init();
  if (!easy) {
    request->refused = true;
    request->response.error = "cannot start a transfer";
    requests[id] = std::move(request);
    return id;
  }
  request->easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // The check above sees only the first address; this holds redirects to the same two protocols.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(timeoutSeconds * 1000));
  // Connecting gets at most 10 seconds of the whole: a timeout of 30 gives 10000 ms here, one of
  // 2.5 gives 2500.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(timeoutSeconds, 10.0) * 1000));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Nibblebox/0.1");
  // The id and not a pointer, so pump looks the request up and skips one it does not find.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
  curl_multi_add_handle(static_cast<CURLM*>(multi), easy);
  requests[id] = std::move(request);
  return id;
}

// The callback is dropped uncalled. An unknown or finished id does nothing, so a request pump has
// already collected still gets its callback.
void HttpClient::cancel(HttpRequestId id) {
  auto it = requests.find(id);
  if (it == requests.end()) return;
  if (it->second->easy) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi), it->second->easy);
    curl_easy_cleanup(it->second->easy);
  }
  requests.erase(it);
}

void HttpClient::pump() {
  if (requests.empty()) return;
  auto* m = static_cast<CURLM*>(multi);
  int running = 0;
  curl_multi_perform(m, &running);

  std::vector<std::unique_ptr<Request>> finished;
  // Refused requests were never given to curl, so no message will come for them.
  for (auto it = requests.begin(); it != requests.end();) {
    if (it->second->refused) {
      finished.push_back(std::move(it->second));
      it = requests.erase(it);
    } else {
      ++it;
    }
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(m, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    void* privateData = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
    const auto id = static_cast<HttpRequestId>(reinterpret_cast<std::uintptr_t>(privateData));
    auto it = requests.find(id);
    if (it == requests.end()) continue;
    Request& r = *it->second;
    // Copied now, because the message is no longer valid once its handle is removed from the multi
    // handle.
    const CURLcode result = message->data.result;
    curl_easy_getinfo(r.easy, CURLINFO_RESPONSE_CODE, &r.response.status);
    // The size limit comes first, as curl would report only a failed write. A 404 is no error
    // here: the callback has to look at the status.
    if (r.tooLarge) r.response.error = "reply larger than " + std::to_string(r.maxBytes) + " bytes";
    else if (result != CURLE_OK) r.response.error = curl_easy_strerror(result);
    curl_multi_remove_handle(m, r.easy);
    curl_easy_cleanup(r.easy);
    r.easy = nullptr;
    finished.push_back(std::move(it->second));
    requests.erase(it);
  }
  // Callbacks last: they may start new requests.
  for (auto& r : finished) {
    if (!r->response.error.empty()) log("http: GET %s failed: %s", forLog(r->response.url).c_str(), r->response.error.c_str());
    if (r->done) r->done(r->response);
  }
}

// Moves no data to the callbacks: pump must follow. Returns early when there is activity, and at
// once when no request is held.
void HttpClient::wait(int milliseconds) {
  if (requests.empty()) return;
  int events = 0;
  curl_multi_poll(static_cast<CURLM*>(multi), nullptr, 0, milliseconds, &events);
}

}  // namespace engine
