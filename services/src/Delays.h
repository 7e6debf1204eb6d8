#pragma once
// Work to run on the main thread after a wait (a stream's reconnection after its backoff). One
// thread of the owner's keeps the clock and hands due work to the main-thread queue; dropping
// the owner drops what was not yet due and ends the thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace engine {
class MainThreadQueue;
}

namespace services {

class Delays {
 public:
  using Id = unsigned long;
  Delays();
  ~Delays();
  Delays(const Delays&) = delete;
  Delays& operator=(const Delays&) = delete;

  // Runs `work` on the main thread once `seconds` have passed; 0 when it could not be kept.
  Id after(double seconds, std::function<void()> work);
  void cancel(Id id);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point due;
    std::function<void()> work;
  };
  void run();

  engine::MainThreadQueue& queue;  // taken on the main thread; it lives as long as the process
  std::mutex mutex;
  std::condition_variable changed;
  std::map<Id, Entry> entries;
  Id nextId = 1;
  bool stopping = false;
  std::thread thread;
};

}  // namespace services
