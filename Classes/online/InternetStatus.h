#pragma once
// Whether the machine can reach the cloud: a route to the configured cloud address (a
// loopback address counts when something listens there). The answer never blocks a frame:
// the probe runs on a thread of its own and the last result is returned, refreshed in the
// background when it is older than a few seconds.
//
// The address is configuration: setCloudAddress, or the environment variable
// NIBBLEBOX_CLOUD_URL while none was set. No address means no connection. The probe's thread
// lives in the engine's context: a reset of the context (and the program's exit) ends it.

#include <chrono>
#include <functional>
#include <string>

class InternetStatus {
 public:
  InternetStatus() = delete;

  static constexpr const char* environmentVariable = "NIBBLEBOX_CLOUD_URL";
  static constexpr double refreshSeconds = 5;

  // The last answer of the probe ("is connected: 1" or 0 in the log); false before the first.
  static bool hasInternetConnection();
  // True only when a fresh answer of the probe found no way to the cloud: false before the
  // first answer and while the last one is old. Says nothing in the log.
  static bool isKnownUnreachable();

  // True when a probe begun after `moment` found the way to the cloud. Otherwise asks for a new
  // probe (unless one is asked for or under way) and says false: a caller that asks again a
  // little later hears soon after the cloud is back. Says nothing in the log.
  static bool reachableSince(std::chrono::steady_clock::time_point moment);

  // Where the cloud is ("http://127.0.0.1:8080", "https://example.org"); empty: none. Starts a
  // probe of the new address at once.
  static void setCloudAddress(const std::string& url);
  static std::string cloudAddress();
  // Starts the first probe, so the first question already has an answer (application start).
  static void start();

  // How one probe decides, on the probe's thread: host and port of the address. The default
  // asks the system for a route, or for a listener on a loopback address. For tests.
  using Probe = std::function<bool(const std::string& host, int port)>;
  static void setProbe(Probe probe);
  static bool probeRoute(const std::string& host, int port);
  // Waits until no probe is asked for or under way; false when `seconds` passed first. For tests.
  static bool waitForProbe(double seconds);
};
