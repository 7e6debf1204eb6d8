#include "Delays.h"

#include <algorithm>
#include <memory>

#include "engine/MainThreadQueue.h"

namespace services {

Delays::Delays() : queue(engine::MainThreadQueue::shared()) {}

Delays::~Delays() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    entries.clear();
  }
  changed.notify_all();
  // Joined without holding the mutex, which run() must retake to see `stopping` and return.
  if (thread.joinable()) thread.join();
}

namespace {

// A hundred years: a wait longer than that is as good as never, and the clock's count of
// nanoseconds could not hold a few times more (a token said to live 1e300 seconds).
constexpr double longestWaitSeconds = 100.0 * 365 * 24 * 3600;

}  // namespace

Delays::Id Delays::after(double seconds, std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex);
  if (stopping) return 0;
  const Id id = nextId++;
  // Not a number waits not at all.
  const double kept = seconds > 0 ? std::min(seconds, longestWaitSeconds) : 0;
  const auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kept));
  entries[id] = {Clock::now() + wait, std::move(work)};
  if (!thread.joinable()) thread = std::thread([this] { run(); });
  changed.notify_all();
  return id;
}

void Delays::cancel(Id id) {
  std::lock_guard<std::mutex> lock(mutex);
  // No wake is needed: at the old due time run() just looks for the earliest entry again.
  entries.erase(id);
}

void Delays::run() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!stopping) {
    auto next = std::min_element(entries.begin(), entries.end(),
                                 [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    if (next == entries.end()) {
      changed.wait(lock);
      continue;
    }
    // A copy: the entry may be cancelled, and gone, while this thread waits for it.
    const Clock::time_point due = next->second.due;
    if (Clock::now() < due) {
      changed.wait_until(lock, due);
      continue;
    }
    queue.post(std::move(next->second.work));
    entries.erase(next);
  }
}

}  // namespace services
