/*
 * Runs the timed callbacks that nodes hold. update walks the tracked nodes, and advance adds the
 * frame time to each live entry and fires what has fallen due; a finished entry is marked
 * cancelled and erased once its node's list has been walked. Nodes are held weakly, so tracking
 * does not keep them alive. secondsUntilDue reads the same entries without changing them and tells
 * how long it is until there is something to run.
 */
#include "engine/Scheduler.h"

#include <algorithm>

namespace engine {

namespace {
// Sums of 1/60 s frames fall a hair short of round times; this much counts as on time.
constexpr double kTimeSlack = 1e-6;
}  // namespace

void Scheduler::track(Node* node) { nodes.push_back(node->weak_from_this()); }

// Returns false once the entry is finished. repeat counts the runs after the first: with repeat 2,
// runs must reach 3 before the entry ends.
bool Scheduler::advance(Node& node, ScheduleEntry& e, double dt) {
  auto finished = [&] { return e.cancelled || (e.repeat != kRepeatForever && e.runs > e.repeat); };
  auto fire = [&](float passed) {
    auto callback = e.callback;  // the callback may unschedule or replace its own entry
    ++e.runs;
    callback(passed);
  };
  e.elapsed += dt;
  if (e.waitingForDelay) {
    if (e.elapsed + kTimeSlack < e.delay) return true;
    // The overshoot counts towards the first interval: delay 1.0 and elapsed 1.25 leave 0.25. The
    // max stops a run fired early by the slack from leaving a negative time.
    e.elapsed = std::max(0.0, e.elapsed - e.delay);
    e.waitingForDelay = false;
    fire(e.delay);
    if (finished()) return false;
    if (e.interval <= 0) {  // every frame from the next one on
      e.elapsed = 0;
      return true;
    }
  }
  if (e.interval <= 0) {
    const float passed = static_cast<float>(e.elapsed);
    e.elapsed = 0;
    fire(passed);
    return !finished();
  }
  // Runs that fall due within this step all happen now, so counts stay exact.
  while (e.elapsed + kTimeSlack >= e.interval && !finished() && !node.isPaused()) {
    e.elapsed = std::max(0.0, e.elapsed - e.interval);
    fire(e.interval);
  }
  return !finished();
}

// Paused nodes do not count, and 1e9 means nothing is waiting. A positive gather lets close runs
// share one wake-up: with runs due in 0.10, 0.13 and 0.50 and gather 0.05, the result is 0.13.
double Scheduler::secondsUntilDue(double gather) const {
  double soonest = 1e9, latest = 0;
  for (int pass = 0; pass < (gather > 0 ? 2 : 1); ++pass) {
    for (const auto& weak : nodes) {
      const auto node = weak.lock();
      if (!node || node->isPaused()) continue;
      for (const auto& e : node->scheduleList()) {
        if (e->cancelled) continue;
        const double left = e->waitingForDelay ? e->delay - e->elapsed : e->interval <= 0 ? 0 : e->interval - e->elapsed;
        const double due = std::max(0.0, left - kTimeSlack);
        if (pass == 0) soonest = std::min(soonest, due);
        else if (due <= soonest + gather) latest = std::max(latest, due);
      }
    }
  }
  return gather > 0 && soonest < 1e9 ? std::max(soonest, latest) : soonest;
}

void Scheduler::update(double dt) {
  // Callbacks may track further nodes, which would invalidate an iteration over nodes itself.
  snapshot = nodes;
  for (auto& weak : snapshot) {
    auto node = weak.lock();
    if (!node) continue;
    auto& list = node->scheduleList();
    // Entries added during this update start next frame.
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count && i < list.size(); ++i) {
      if (node->isPaused()) break;
      ScheduleEntry* e = list[i].get();
      if (e->cancelled) continue;
      if (!advance(*node, *e, dt)) e->cancelled = true;
    }
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::unique_ptr<ScheduleEntry>& e) { return e->cancelled; }),
               list.end());
  }
  snapshot.clear();
  nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                             [](const std::weak_ptr<Node>& w) {
                               auto n = w.lock();
                               if (!n) return true;
                               if (n->scheduleList().empty()) {
                                 n->untrackSchedules();
                                 return true;
                               }
                               return false;
                             }),
              nodes.end());
}

}  // namespace engine
