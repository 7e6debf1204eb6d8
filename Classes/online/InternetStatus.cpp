#include "InternetStatus.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/Context.h"
#include "engine/Log.h"

using namespace engine;
using SteadyClock = std::chrono::steady_clock;

namespace {

// How long a connection to a loopback port may take; the machine answers at once, so this only
// bounds a port that is full.
constexpr int loopbackConnectMs = 1000;

struct Target {
  std::string host;
  int port = 0;
};

// "http://host:port/path" -> host and port; false for anything else, with the reason.
bool parseAddress(const std::string& url, Target& out, std::string& problem) {
  const std::size_t schemeEnd = url.find("://");
  const std::string scheme = schemeEnd == std::string::npos ? "" : url.substr(0, schemeEnd);
  if (scheme != "http" && scheme != "https") {
    problem = "it is not an http or https address";
    return false;
  }
  std::string rest = url.substr(schemeEnd + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  std::string portText;
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) {
      problem = "its IPv6 host has no closing bracket";
      return false;
    }
    out.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') {
        problem = "something follows its IPv6 host";
        return false;
      }
      portText = rest.substr(close + 2);
    }
  } else {
    const std::size_t colon = rest.find(':');
    out.host = rest.substr(0, colon);
    if (colon != std::string::npos) portText = rest.substr(colon + 1);
  }
  if (out.host.empty()) {
    problem = "it names no host";
    return false;
  }
  out.port = scheme == "https" ? 443 : 80;
  if (!portText.empty() || rest.find(':') != std::string::npos) {
    char* end = nullptr;
    const long port = std::strtol(portText.c_str(), &end, 10);
    if (portText.empty() || *end != '\0' || port < 1 || port > 65535) {
      problem = "its port \"" + portText + "\" is not a port number";
      return false;
    }
    out.port = int(port);
  }
  return true;
}

bool isLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

// Something accepts connections there (a loopback address answers at once either way).
bool listenerAt(const addrinfo* entry) {
  const int fd = socket(entry->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool connected = connect(fd, entry->ai_addr, entry->ai_addrlen) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    if (poll(&waiting, 1, loopbackConnectMs) == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  close(fd);
  return connected;
}

// The system has a route there: connecting a datagram socket sends nothing, it only asks the
// routing table.
bool routeTo(const addrinfo* entry) {
  const int fd = socket(entry->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool routed = connect(fd, entry->ai_addr, entry->ai_addrlen) == 0;
  close(fd);
  return routed;
}

// The probe's thread and what it shares with the main thread. Lives in the engine's context.
struct Prober : Context::Layer {
  std::mutex mutex;
  std::condition_variable wake;  // the thread: a probe asked for, or stop
  std::condition_variable idle;  // waiters: no probe asked for or under way
  // Guarded by mutex.
  bool stopping = false;
  bool requested = false;
  bool probing = false;
  Target target;
  std::uint64_t generation = 0;  // of the address; an answer about an older one is dropped
  bool hasAnswer = false;
  bool answer = false;
  SteadyClock::time_point answeredAt;
  SteadyClock::time_point answerBegunAt;  // when the probe that gave the answer began
  InternetStatus::Probe probe = InternetStatus::probeRoute;
  // Main thread only.
  bool configured = false;  // the address was decided (set, or read from the environment)
  std::string url;
  bool usable = false;  // url names a host and port
  bool toldUnusable = false;
  std::thread thread;

  Prober() : thread([this] { run(); }) {}
  ~Prober() override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    thread.join();
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || requested; });
      if (stopping) return;
      requested = false;
      probing = true;
      const Target asked = target;
      const std::uint64_t askedGeneration = generation;
      const InternetStatus::Probe decide = probe;
      const SteadyClock::time_point begun = SteadyClock::now();
      lock.unlock();
      const bool connected = decide(asked.host, asked.port);
      lock.lock();
      probing = false;
      if (askedGeneration == generation) {
        hasAnswer = true;
        answer = connected;
        answeredAt = SteadyClock::now();
        answerBegunAt = begun;
      }
      if (!requested) idle.notify_all();
    }
  }

  // Asks for a probe unless one is asked for or under way. Holds the lock.
  void request() {
    if (requested || probing) return;
    requested = true;
    wake.notify_one();
  }

  void configure(const std::string& address) {
    configured = true;
    url = address;
    Target parsed;
    std::string problem;
    usable = !address.empty() && parseAddress(address, parsed, problem);
    toldUnusable = false;
    if (!address.empty() && !usable) {
      log("InternetStatus: the cloud address \"%s\" cannot be used (%s); not connected", address.c_str(), problem.c_str());
      toldUnusable = true;
    }
    std::lock_guard<std::mutex> lock(mutex);
    const bool sameTarget = usable && parsed.host == target.host && parsed.port == target.port;
    if (!sameTarget) {
      ++generation;
      hasAnswer = false;
      target = usable ? parsed : Target{};
      // A probe under way is about the old address: the new one is probed right after it.
      if (usable) {
        requested = true;
        wake.notify_one();
      }
    } else if (usable) {
      request();
    }
  }

  void configureFromEnvironment() {
    if (configured) return;
    const char* fromEnvironment = std::getenv(InternetStatus::environmentVariable);
    configure(fromEnvironment ? fromEnvironment : "");
  }
};

Prober& prober() {
  std::unique_ptr<Context::Layer>& part = Context::current().gamePart("InternetStatus");
  if (!part) part = std::make_unique<Prober>();
  return static_cast<Prober&>(*part);
}

}  // namespace

bool InternetStatus::hasInternetConnection() {
  Prober& status = prober();
  status.configureFromEnvironment();
  if (!status.usable) {
    if (!status.toldUnusable) log("InternetStatus: no cloud address configured; not connected");
    status.toldUnusable = true;
    return false;
  }
  bool connected = false;
  {
    // The thread holds the lock only to hand over an answer, never while it probes.
    std::lock_guard<std::mutex> lock(status.mutex);
    const bool fresh = status.hasAnswer && SteadyClock::now() - status.answeredAt < std::chrono::duration<double>(refreshSeconds);
    if (!fresh) status.request();
    connected = status.hasAnswer && status.answer;
  }
  log("is connected: %d", connected ? 1 : 0);
  return connected;
}

bool InternetStatus::isKnownUnreachable() {
  Prober& status = prober();
  status.configureFromEnvironment();
  if (!status.usable) return false;
  std::lock_guard<std::mutex> lock(status.mutex);
  const bool fresh = status.hasAnswer && SteadyClock::now() - status.answeredAt < std::chrono::duration<double>(refreshSeconds);
  if (!fresh) status.request();
  return fresh && !status.answer;
}

bool InternetStatus::reachableSince(SteadyClock::time_point moment) {
  Prober& status = prober();
  status.configureFromEnvironment();
  if (!status.usable) return false;
  std::lock_guard<std::mutex> lock(status.mutex);
  if (status.hasAnswer && status.answer && status.answerBegunAt > moment) return true;
  status.request();
  return false;
}

void InternetStatus::setCloudAddress(const std::string& url) { prober().configure(url); }

std::string InternetStatus::cloudAddress() {
  Prober& status = prober();
  status.configureFromEnvironment();
  return status.url;
}

void InternetStatus::start() { prober().configureFromEnvironment(); }

void InternetStatus::setProbe(Probe probe) {
  Prober& status = prober();
  std::lock_guard<std::mutex> lock(status.mutex);
  status.probe = probe ? std::move(probe) : Probe(probeRoute);
}

bool InternetStatus::waitForProbe(double seconds) {
  Prober& status = prober();
  std::unique_lock<std::mutex> lock(status.mutex);
  return status.idle.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return !status.requested && !status.probing; });
}

bool InternetStatus::probeRoute(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool reachable = false;
  for (const addrinfo* entry = found; entry && !reachable; entry = entry->ai_next) {
    reachable = isLoopback(entry->ai_addr) ? listenerAt(entry) : routeTo(entry);
  }
  freeaddrinfo(found);
  return reachable;
}
