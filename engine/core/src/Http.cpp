/*
 * Runs HTTP downloads and line streams on one network thread and delivers their results through
 * callbacks on the thread that calls pump(). send() and openStream() register a Request, build a
 * Transfer and queue it; runNetwork() takes it over, drives libcurl's multi handle and puts
 * Deliveries in the inbox, which pump() empties. The mutex guards starting, cancelling, inbox and
 * stopping, while requests and nextId are used without it, so send, cancel, pump and wait belong
 * on one thread. A refused request takes the same inbox route, so its error arrives from pump()
 * and not from inside send().
 */
#include "engine/Http.h"


#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/Context.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "CurlLibrary.h"

namespace engine {

using Clock = std::chrono::steady_clock;

namespace {
// libcurl, once a client has loaded it; every transfer comes after that.
const CurlLibrary* net = nullptr;
}  // namespace

// A message from a transfer to pump(). It owns its response and lines, so the Transfer can be
// destroyed while its deliveries still wait in the inbox.
struct HttpClient::Delivery {
  enum class Kind { Open, Lines, End };
  HttpRequestId id = 0;
  Kind kind = Kind::End;
  HttpResponse response;           // Open and End
  std::vector<std::string> lines;  // Lines
};

// The calling thread's half of a transfer, kept in requests and not touched by the network thread.
// Once cancel() erases it, pump() discards whatever still arrives under that id.
struct HttpClient::Request {
  bool stream = false;
  HttpMethod method = HttpMethod::Get;
  std::string url;
  Callback done;
  StreamCallbacks callbacks;
};

// The network thread's half of a transfer. After runNetwork() has taken it out of starting, only
// that thread and the libcurl callbacks running on it use these fields, so they need no lock.
struct HttpClient::Transfer {
  ~Transfer() {
    // The handle goes first because CURLOPT_HTTPHEADER makes libcurl keep a pointer to the list,
    // not a copy of it.
    if (easy) net->easyCleanup(easy);
    net->slistFreeAll(headerList);
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user);
  std::size_t takeLines(const char* data, std::size_t bytes);
  Delivery finish(CURLcode result);

  HttpClient* client = nullptr;
  HttpRequestId id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  bool stream = false;
  std::size_t maxBytes = 0;  // a download's body, or the body of a stream refused by the server
  std::size_t maxLineBytes = 0;
  double idleSeconds = 0;
  Clock::time_point lastBytes;
  HttpResponse response;
  long blockStatus = 0;      // the status of the reply whose headers are being read
  bool headersDone = false;  // the final reply's headers are in
  bool tooLarge = false;
  bool lineTooLong = false;
  bool afterCr = false;  // the last byte ended a line with \r: a \n right after it ends nothing
  std::string line;
};

namespace {

// 65536 bytes: a stream answered with a status outside 2xx has its body collected like a
// download's, up to this cap, and onEnd receives it.
const std::size_t refusedStreamBodyBytes = 64u << 10;

// The address without its query: queries may carry tokens, which never go to the log.
std::string forLog(const std::string& url) { return url.substr(0, url.find('?')); }

bool isWebAddress(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

const char* methodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Patch: return "PATCH";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Delete: return "DELETE";
  }
  return "GET";
}

std::string lowerCase(std::string text) {
  // Taking the character as unsigned matters: std::tolower is undefined for negative values other
  // than EOF, which a plain char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Why the address or headers cannot be sent, or empty. A line break in a header would let a
// value smuggle in headers (or a whole request) of its own.
std::string refusal(const std::string& url, const HttpHeaders& headers) {
  if (!isWebAddress(url)) return "only http and https addresses are fetched";
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.find_first_of(":\r\n \t") != std::string::npos) return "bad header name \"" + name + "\"";
    if (value.find_first_of("\r\n") != std::string::npos) return "header " + name + " holds a line break";
  }
  return "";
}

}  // namespace

std::string HttpResponse::header(const std::string& name) const {
  // onHeader stores names in lower case, so lowering the requested name makes the lookup ignore
  // case.
  const auto it = headers.find(lowerCase(name));
  return it == headers.end() ? "" : it->second;
}

// libcurl calls this once per header line, including the status line and the empty line that ends
// each block. With a redirect, the 302 block ends without being reported because it has a
// location, and the following 200 block sets headersDone and, for a stream, sends Open. Header
// lines that come after that, such as trailers, are ignored.
std::size_t HttpClient::Transfer::onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  t->lastBytes = Clock::now();
  std::string text(data, bytes);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.rfind("HTTP/", 0) == 0) {
    // A new reply (after a redirect or an interim 100): its headers replace the last ones.
    t->response.headers.clear();
    const auto space = text.find(' ');
    t->blockStatus = space == std::string::npos ? 0 : std::strtol(text.c_str() + space + 1, nullptr, 10);
  } else if (text.empty()) {
    const long s = t->blockStatus;
    const bool interim = s >= 100 && s < 200;
    // 304 is left out because it answers a conditional request and is final, even if it carries a
    // location.
    const bool followed = s >= 300 && s < 400 && s != 304 && t->response.headers.count("location") != 0;
    if (!interim && !followed && !t->headersDone) {
      t->headersDone = true;
      t->response.status = s;
      // The response is copied here, since finish() needs it again for the End delivery.
      if (t->stream) t->client->handOver({t->id, Delivery::Kind::Open, t->response, {}});
    }
  } else if (!t->headersDone) {
    const auto colon = text.find(':');
    if (colon != std::string::npos) t->response.headers[lowerCase(trimmed(text.substr(0, colon)))] = trimmed(text.substr(colon + 1));
  }
  return bytes;
}

// Sends a successful stream's bytes to takeLines() and collects everything else in response.body.
// Returning fewer bytes than were given makes libcurl end the transfer with a write error; the
// flag set beforehand lets finish() report the real reason.
std::size_t HttpClient::Transfer::onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  t->lastBytes = Clock::now();
  const bool lines = t->stream && t->headersDone && t->response.status >= 200 && t->response.status < 300;
  if (lines) return t->takeLines(data, bytes);
  // Tested before appending, so the body never grows past maxBytes, and a reply of exactly that
  // size is accepted.
  if (t->response.body.size() + bytes > t->maxBytes) {
    t->tooLarge = true;
    return 0;  // aborts the transfer
  }
  t->response.body.append(data, bytes);
  return bytes;
}

// Splits bytes into lines ended by \n, \r or \r\n, wherever the chunks happen to be cut. Given
// "a\r" and then "\nb\nc", the first call yields "a" and sets afterCr; the second skips the \n,
// yields "b" and keeps "c" in line for the next call.
std::size_t HttpClient::Transfer::takeLines(const char* data, std::size_t bytes) {
  Delivery found{id, Delivery::Kind::Lines, {}, {}};
  const char* end = data + bytes;
  const char* at = data;
  std::size_t taken = bytes;
  while (at < end) {
    if (afterCr && *at == '\n') {
      afterCr = false;
      ++at;
      continue;
    }
    afterCr = false;
    const char* stop = std::find_if(at, end, [](char c) { return c == '\n' || c == '\r'; });
    // The part kept from earlier chunks counts too, so a line without an end cannot grow past the
    // limit by arriving in small pieces.
    if (line.size() + std::size_t(stop - at) > maxLineBytes) {
      lineTooLong = true;
      taken = 0;  // aborts the stream, after the lines already complete
      break;
    }
    line.append(at, stop);
    if (stop == end) break;
    afterCr = *stop == '\r';
    found.lines.push_back(std::move(line));
    // A moved-from string has an unspecified value, so it is cleared before the next line is
    // appended.
    line.clear();
    at = stop + 1;
  }
  if (!found.lines.empty()) client->handOver(std::move(found));
  return taken;
}

// Builds the End delivery and moves the response out, so it must be the last use of the transfer's
// response. The size flags are tested before result, because an abort from our own callback
// reaches libcurl only as a general write error.
HttpClient::Delivery HttpClient::Transfer::finish(CURLcode result) {
  Delivery end{id, Delivery::Kind::End, std::move(response), {}};
  HttpResponse& r = end.response;
  // Without final headers, the status of an interim or redirect reply must not pass for the
  // answer, so it stays 0 unless libcurl reports success and can supply the code.
  if (!headersDone) {
    r.status = 0;
    if (result == CURLE_OK) net->easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
  }
  if (tooLarge) r.error = "reply larger than " + std::to_string(maxBytes) + " bytes";
  else if (lineTooLong) r.error = "a line longer than " + std::to_string(maxLineBytes) + " bytes";
  // The first address was checked before the start, so this refusal is a redirect's.
  else if (result == CURLE_UNSUPPORTED_PROTOCOL) r.error = "redirected to an address that is not http or https";
  else if (result != CURLE_OK) r.error = net->easyStrerror(result);
  return end;
}

HttpHandle::~HttpHandle() { reset(); }

HttpHandle& HttpHandle::operator=(HttpHandle&& other) noexcept {
  // Without this test, assigning a handle to itself would cancel its own request. The exchange
  // leaves other with id 0, so its destructor cancels nothing.
  if (this != &other) {
    reset();
    requestId = std::exchange(other.requestId, 0);
  }
  return *this;
}

void HttpHandle::reset() {
  if (requestId) HttpClient::shared().cancel(std::exchange(requestId, 0));
}

bool HttpHandle::active() const { return requestId && HttpClient::shared().isActive(requestId); }

HttpClient& HttpClient::shared() {
  std::unique_ptr<HttpClient>& slot = Context::current().httpClient();
  if (!slot) slot.reset(new HttpClient);
  return *slot;
}

HttpClient::HttpClient() { wakeQueue = &MainThreadQueue::shared(); }

HttpClient::~HttpClient() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The order of shutdown matters: the flag is set and the poll woken so that the thread leaves
    // its loop, and join waits until it has detached its transfers. Only then may transfers that
    // never started be destroyed and the multi handle be freed.
    stopping = true;
  }
  if (multi) net->multiWakeup(static_cast<CURLM*>(multi));
  if (network.joinable()) network.join();
  starting.clear();
  requests.clear();
  if (multi) net->multiCleanup(static_cast<CURLM*>(multi));
}

bool HttpClient::haveNetwork() {
  if (multi) return true;
  // A failure is remembered in networkError, so later requests are refused at once and the log
  // line is not repeated.
  if (!networkError.empty()) return false;
  std::string error;
  const CurlLibrary* library = loadCurlLibrary(error);
  if (!library) {
    networkError = "the network library cannot be loaded (" + error + ")";
    log("http: %s; nothing can be fetched", networkError.c_str());
    return false;
  }
  net = library;
  multi = net->multiInit();
  if (!multi) networkError = "the network library cannot start";
  return multi != nullptr;
}

namespace {

// What every transfer shares: the address, the schemes it may reach, the headers, and the
// callbacks that feed the transfer's record.
CURL* newEasy(HttpClient::Transfer* t, const std::string& url, const HttpHeaders& headers, int maxRedirects,
              curl_slist*& headerList, curl_write_callback onHeader, curl_write_callback onBody, HttpRequestId id) {
  CURL* easy = net->easyInit();
  if (!easy) return nullptr;
  net->easySetopt(easy, CURLOPT_URL, url.c_str());
  net->easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  net->easySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  net->easySetopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  net->easySetopt(easy, CURLOPT_MAXREDIRS, long(std::max(0, maxRedirects)));
  net->easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
  net->easySetopt(easy, CURLOPT_USERAGENT, "Nibblebox/0.1");
  net->easySetopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  net->easySetopt(easy, CURLOPT_HEADERDATA, t);
  net->easySetopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  net->easySetopt(easy, CURLOPT_WRITEDATA, t);
  // The id travels through libcurl as a pointer-sized value and is never dereferenced;
  // runNetwork() turns it back into a key of its running map.
  net->easySetopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
  // libcurl sends a header with no value only when it is written "Name;", whereas "Name:" would
  // remove the header instead.
  for (const auto& [name, value] : headers)
    headerList = net->slistAppend(headerList, (value.empty() ? name + ";" : name + ": " + value).c_str());
  // No 100-continue round trip before a body: our servers take the body at once.
  headerList = net->slistAppend(headerList, "Expect:");
  net->easySetopt(easy, CURLOPT_HTTPHEADER, headerList);
  return easy;
}

}  // namespace

HttpHandle HttpClient::get(const std::string& url, Callback done, double timeoutSeconds, std::size_t maxBytes) {
  HttpRequest request;
  request.url = url;
  request.timeoutSeconds = timeoutSeconds;
  request.maxBytes = maxBytes;
  return send(std::move(request), std::move(done));
}

std::unique_ptr<HttpClient::Transfer> HttpClient::begin(std::shared_ptr<Request> record, const HttpHeaders& headers,
                                                        int maxRedirects, HttpRequestId& id) {
  id = nextId++;
  // Registered before any check, because refuse() reads the address from this record and pump()
  // needs it to find the callback for the error.
  requests[id] = record;
  const std::string why = refusal(record->url, headers);
  if (!why.empty()) {
    refuse(id, why);
    return nullptr;
  }
  if (!haveNetwork()) {
    refuse(id, networkError);
    return nullptr;
  }
  auto t = std::make_unique<Transfer>();
  t->client = this;
  t->id = id;
  t->stream = record->stream;
  t->response.url = record->url;
  t->easy = newEasy(t.get(), record->url, headers, maxRedirects, t->headerList, Transfer::onHeader, Transfer::onBody, id);
  if (!t->easy) {
    refuse(id, "cannot start a transfer");
    return nullptr;
  }
  return t;
}

HttpHandle HttpClient::send(HttpRequest request, Callback done) {
  auto record = std::make_shared<Request>();
  record->method = request.method;
  record->url = request.url;
  record->done = std::move(done);
  HttpRequestId id = 0;
  auto t = begin(std::move(record), request.headers, request.maxRedirects, id);
  // A refused request still returns its id, so dropping the handle before pump() runs cancels the
  // error callback as well.
  if (!t) return HttpHandle(id);
  t->maxBytes = request.maxBytes;
  CURL* easy = t->easy;
  if (request.method == HttpMethod::Get) {
    net->easySetopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    // POST needs no custom name, since setting the post fields below already makes libcurl use
    // that method.
    if (request.method != HttpMethod::Post) net->easySetopt(easy, CURLOPT_CUSTOMREQUEST, methodName(request.method));
    // A DELETE without a body sends none; PUT, PATCH and POST always send one, empty or not.
    if (request.method != HttpMethod::Delete || !request.body.empty()) {
      // The size must be set before COPYPOSTFIELDS, which copies at once and would otherwise stop
      // at the first zero byte of the body. The copy also lets request go away when send()
      // returns.
      net->easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      net->easySetopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    }
  }
  net->easySetopt(easy, CURLOPT_TIMEOUT_MS, long(request.timeoutSeconds * 1000));
  // Connecting gets at most 10 seconds of the total: a 30 s timeout allows 10000 ms for it, and a
  // 4 s timeout allows 4000 ms.
  net->easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(request.timeoutSeconds, 10.0) * 1000));
  return start(std::move(t), id);
}

HttpHandle HttpClient::openStream(HttpStreamRequest request, StreamCallbacks callbacks) {
  auto record = std::make_shared<Request>();
  record->stream = true;
  record->url = request.url;
  record->callbacks = std::move(callbacks);
  HttpRequestId id = 0;
  auto t = begin(std::move(record), request.headers, request.maxRedirects, id);
  if (!t) return HttpHandle(id);
  t->maxBytes = refusedStreamBodyBytes;
  t->maxLineBytes = request.maxLineBytes;
  t->idleSeconds = request.idleSeconds;
  net->easySetopt(t->easy, CURLOPT_HTTPGET, 1L);
  // A stream gets no total timeout, as it may stay open indefinitely. This limits only the
  // connecting, and runNetwork() watches for silence through idleSeconds.
  net->easySetopt(t->easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(request.idleSeconds, 10.0) * 1000));
  return start(std::move(t), id);
}

HttpHandle HttpClient::start(std::unique_ptr<Transfer> transfer, HttpRequestId id) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    starting.push_back(std::move(transfer));
  }
  if (!network.joinable()) network = std::thread([this] { runNetwork(); });
  // The wake-up is not lost if the thread is not polling at this moment: libcurl then makes the
  // next poll return at once.
  net->multiWakeup(static_cast<CURLM*>(multi));
  return HttpHandle(id);
}

void HttpClient::refuse(HttpRequestId id, const std::string& why) {
  Delivery end{id, Delivery::Kind::End, {}, {}};
  end.response.url = requests[id]->url;
  end.response.error = why;
  std::lock_guard<std::mutex> lock(mutex);
  inbox.push_back(std::move(end));
}

void HttpClient::cancel(HttpRequestId id) {
  // Erasing the record stops the callbacks immediately, although the network thread may take a
  // moment longer to drop the transfer. An id that has ended or was already cancelled is not in
  // the map and does nothing.
  if (requests.erase(id) == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    cancelling.push_back(id);
  }
  if (multi) net->multiWakeup(static_cast<CURLM*>(multi));
}

void HttpClient::handOver(Delivery delivery) {
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    first = inbox.empty();
    inbox.push_back(std::move(delivery));
  }
  delivered.notify_all();
  // One wake per batch: until the main thread collects, the loop is already awake for it.
  if (first) wakeQueue->wake();
}

void HttpClient::runNetwork() {
  auto* m = static_cast<CURLM*>(multi);
  std::map<HttpRequestId, std::unique_ptr<Transfer>> running;
  // The handle must leave the multi handle before erase destroys the Transfer and cleans it up.
  // Returns the next iterator, so loops can drop while they walk.
  auto drop = [&](std::map<HttpRequestId, std::unique_ptr<Transfer>>::iterator it) {
    net->multiRemoveHandle(m, it->second->easy);
    return running.erase(it);
  };
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> added;
    std::vector<HttpRequestId> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) break;
      // Swapping keeps the lock short, so the main thread never waits on it while libcurl works or
      // calls back into handOver(), which takes the same mutex.
      added.swap(starting);
      dropped.swap(cancelling);
    }
    for (auto& t : added) {
      t->lastBytes = Clock::now();
      net->multiAddHandle(m, t->easy);
      running[t->id] = std::move(t);
    }
    // Handled after the additions, so a transfer started and cancelled within one round is found
    // in running and dropped.
    for (HttpRequestId id : dropped) {
      auto it = running.find(id);
      if (it != running.end()) drop(it);
    }
    int stillRunning = 0;
    net->multiPerform(m, &stillRunning);
    int left = 0;
    while (CURLMsg* message = net->multiInfoRead(m, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* privateData = nullptr;
      net->easyGetinfo(message->easy_handle, CURLINFO_PRIVATE, &privateData);
      auto it = running.find(static_cast<HttpRequestId>(reinterpret_cast<std::uintptr_t>(privateData)));
      if (it == running.end()) continue;
      // The result is read before drop(), because removing the handle from the multi handle
      // invalidates message.
      Delivery end = it->second->finish(message->data.result);
      drop(it);
      handOver(std::move(end));
    }
    // A stream that went quiet ends; the next wait is no longer than the nearest such end.
    const auto now = Clock::now();
    long waitMs = 60000;
    for (auto it = running.begin(); it != running.end();) {
      Transfer& t = *it->second;
      if (!t.stream) {
        ++it;
        continue;
      }
      // lastBytes starts when the transfer is added and moves with every header or body chunk, so
      // the time spent waiting for the server's first byte counts as silence too.
      const auto quietEnd = t.lastBytes + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t.idleSeconds));
      if (now >= quietEnd) {
        // CURLE_OK keeps finish() from adding a libcurl error of its own; the text about silence
        // is filled in afterwards.
        Delivery end = t.finish(CURLE_OK);
        char text[64];
        std::snprintf(text, sizeof text, "no data for %g s", t.idleSeconds);
        end.response.error = text;
        it = drop(it);
        handOver(std::move(end));
        continue;
      }
      // The cast cuts off fractions, so 2.7 ms becomes 2, and the added 1 makes the poll last 3
      // ms. Without it the loop would spin through zero-length waits just before the deadline.
      waitMs = std::min(waitMs, long(std::chrono::duration_cast<std::chrono::milliseconds>(quietEnd - now).count()) + 1);
      ++it;
    }
    net->multiPoll(m, nullptr, 0, int(waitMs), nullptr);
  }
  for (auto it = running.begin(); it != running.end();) it = drop(it);
}

// Runs the callbacks without holding the mutex, so they may start or cancel requests. Deliveries
// that arrive meanwhile go into the emptied inbox and wait for the next call.
void HttpClient::pump() {
  std::vector<Delivery> batch;
  {
    std::lock_guard<std::mutex> lock(mutex);
    batch.swap(inbox);
  }
  for (Delivery& d : batch) {
    auto it = requests.find(d.id);
    if (it == requests.end()) continue;  // cancelled: its callbacks never run
    // Held here so a callback that cancels its own transfer does not destroy itself.
    const std::shared_ptr<Request> r = it->second;
    switch (d.kind) {
      case Delivery::Kind::Open:
        if (r->callbacks.onOpen) r->callbacks.onOpen(d.response);
        break;
      case Delivery::Kind::Lines:
        for (const std::string& line : d.lines) {
          if (!isActive(d.id)) break;  // closed by an earlier line's callback
          if (r->callbacks.onLine) r->callbacks.onLine(line);
        }
        break;
      case Delivery::Kind::End:
        // Erased before the callback runs, so the request has already ended when onEnd or done is
        // called, and cancelling it from there has no effect. The shared pointer r keeps the
        // callback itself alive.
        requests.erase(it);
        if (!d.response.error.empty()) {
          log("http: %s %s failed: %s", r->stream ? "stream" : methodName(r->method), forLog(r->url).c_str(),
              d.response.error.c_str());
        }
        if (r->stream) {
          if (r->callbacks.onEnd) r->callbacks.onEnd(d.response);
        } else if (r->done) {
          r->done(d.response);
        }
        break;
    }
  }
}

// Open streams do not count, since they may never end, but any delivery waiting in the inbox does,
// including one from a stream.
bool HttpClient::isBusy() const {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!inbox.empty()) return true;
  }
  return std::any_of(requests.begin(), requests.end(), [](const auto& entry) { return !entry.second->stream; });
}

void HttpClient::wait(int milliseconds) {
  if (requests.empty()) return;
  std::unique_lock<std::mutex> lock(mutex);
  // The condition is tested before sleeping, so a delivery already in the inbox returns at once,
  // and a spurious wake-up goes back to waiting for the time that is left.
  delivered.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !inbox.empty(); });
}

}  // namespace engine
