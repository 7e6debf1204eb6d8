#pragma once
// Whether the machine can reach the cloud: a route to the configured cloud address (a
// loopback address counts when something listens there). The answer never blocks a frame:
// the probe runs on a thread of its own and the last result is returned.

class InternetStatus {
 public:
  InternetStatus() = delete;
  static bool hasInternetConnection();
};
