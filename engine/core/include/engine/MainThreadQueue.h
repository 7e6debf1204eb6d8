#pragma once
// Work handed to the main thread from any thread: a service whose library calls back on a
// thread of its own posts here, and the work runs on the main thread during the next frame
// (the director's update runs the queue). Posting wakes a loop at rest through the back end's
// waker, so the work does not wait for the next input.

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
 public:
  using Work = std::function<void()>;
  static MainThreadQueue& shared();

  // Any thread. Work posted from one thread runs in the order it was posted.
  void post(Work work);
  // Main thread: runs what was posted before the call; work posted while it runs (also by the
  // work itself) waits for the next frame, so a frame always ends. Returns how many ran.
  std::size_t run();
  bool hasWork() const;
  // Any thread: breaks the loop's idle wait without posting work (a reader thread saying that
  // bytes came in for the main thread to collect).
  void wake();
  // How the running back end breaks its idle wait; called on the posting thread, so it must be
  // safe from any thread. Empty (the default) for a back end that never sleeps.
  void setWaker(std::function<void()> waker);
  // Drops work not yet run (tests, or a loop that ends).
  void clear();

 private:
  mutable std::mutex mutex;
  std::vector<Work> pending;
  std::function<void()> waker;
};

}  // namespace engine
