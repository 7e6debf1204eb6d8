#pragma once
// Runs the main thread's part of the clients, as the frame loop does: HTTP deliveries and the
// main-thread queue, until a condition holds or the wait is over (a failure then, not a hang).

#include <chrono>
#include <functional>
#include <thread>

#include "engine/Context.h"
#include "engine/Http.h"
#include "engine/MainThreadQueue.h"

inline bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    engine::HttpClient::shared().pump();
    engine::MainThreadQueue::shared().run();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    if (engine::HttpClient::shared().activeRequests() > 0) engine::HttpClient::shared().wait(5);
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Pumps for a while whatever happens (to show that something does not happen).
inline void pumpFor(double seconds) {
  pumpUntil([] { return false; }, seconds);
}
