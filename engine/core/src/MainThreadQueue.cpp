#include "engine/MainThreadQueue.h"

#include <utility>

#include "engine/Context.h"

namespace engine {

MainThreadQueue& MainThreadQueue::shared() { return Context::current().mainThreadQueue(); }

void MainThreadQueue::post(Work work) {
  if (!work) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    pending.push_back(std::move(work));
  }
  wake();
}

std::size_t MainThreadQueue::run() {
  std::vector<Work> batch;
  {
    std::lock_guard<std::mutex> lock(mutex);
    batch.swap(pending);
  }
  // Outside the lock: the work may post more.
  for (auto& work : batch) work();
  return batch.size();
}

bool MainThreadQueue::hasWork() const {
  std::lock_guard<std::mutex> lock(mutex);
  return !pending.empty();
}

void MainThreadQueue::wake() {
  // Under the lock, so a back end clearing its waker never has it called afterwards.
  std::lock_guard<std::mutex> lock(mutex);
  if (waker) waker();
}

void MainThreadQueue::setWaker(std::function<void()> newWaker) {
  std::lock_guard<std::mutex> lock(mutex);
  waker = std::move(newWaker);
}

void MainThreadQueue::clear() {
  std::vector<Work> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex);
    dropped.swap(pending);
  }
}

}  // namespace engine
