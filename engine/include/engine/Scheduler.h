#pragma once
// Keyed, timed callbacks of nodes. Entries live in their node; the scheduler steps every node
// that has some, skipping paused ones.

#include <memory>
#include <string>
#include <vector>

#include "engine/Node.h"

namespace engine {

struct ScheduleEntry {
  std::string key;
  Node::ScheduleCallback callback;
  float interval = 0;       // seconds; 0 = every frame
  unsigned repeat = 0;      // runs after the first; kRepeatForever = no end
  float delay = 0;          // before the first run
  double elapsed = 0;
  unsigned runs = 0;
  bool waitingForDelay = false;
  bool cancelled = false;
};

class Scheduler {
 public:
  static Scheduler& shared();
  void track(Node* node);
  void update(double dt);
  std::size_t trackedNodes() const { return nodes.size(); }
  // Seconds until the next callback of a node that is not paused falls due: 0 for one that
  // runs every frame; a large value when none waits. With `gather`, callbacks falling due
  // within that many seconds after the first are waited for too: the time until the last of
  // them, so that one wake runs them all.
  double secondsUntilDue(double gather = 0) const;

 private:
  // Runs the entry for this frame; false once it has run its last time.
  static bool advance(Node& node, ScheduleEntry& entry, double dt);
  std::vector<std::weak_ptr<Node>> nodes;
  std::vector<std::weak_ptr<Node>> snapshot;
};

}  // namespace engine
