#pragma once
// Walks over a screen's node tree that several screens share: pausing or resuming a whole
// subtree (the board while a turn plays out, the map while a panel is up), finding a node by
// name anywhere below a given one, and moving a node to another parent in place.

#include <string>

#include "engine/Node.h"

class GameHelper {
 public:
  // Pauses (or resumes) the node and every node below it as they are now: their actions,
  // scheduled callbacks and touch listeners. Nodes added later are not paused. Null: nothing.
  static void pauseRecursive(engine::Node* node, bool paused);

  // The first node named `name` in depth-first pre-order from `node` itself, or null. Logs
  // "Node: <name>" for every node it visits. `node` must not be null.
  static engine::Node* findNodeRecursive(engine::Node* node, const std::string& name);
  // The same search without a log line per node, for binding a whole screen at once. Null
  // `node`: null.
  static engine::Node* findNodeQuietly(engine::Node* node, const std::string& name);

  // Moves `node` under `newParent` with the given local z-order, placed so that it stays where
  // it was on screen. Both parents must be neither turned nor scaled against each other. As
  // with any removal, its actions, timers and touch listeners stop: it is meant for still images.
  static void moveKeepingPlace(engine::Node* node, engine::Node* newParent, int localZOrder);

 private:
  static engine::Node* find(engine::Node* node, const std::string& name, bool logVisits);
};
