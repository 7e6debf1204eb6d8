/*
 * The tree walks handle a node before its children and end at null; both public searches run
 * through find, and a move converts the position through world space.
 */
#include "GameHelper.h"

#include <cassert>

#include "engine/Log.h"

void GameHelper::pauseRecursive(engine::Node* node, bool paused) {
  if (!node) return;
  if (paused)
    node->pause();
  else
    node->resume();
  for (const auto& child : node->getChildren()) pauseRecursive(child.get(), paused);
}

engine::Node* GameHelper::findNodeRecursive(engine::Node* node, const std::string& name) {
  assert(node);
  return find(node, name, true);
}

engine::Node* GameHelper::findNodeQuietly(engine::Node* node, const std::string& name) { return find(node, name, false); }

engine::Node* GameHelper::find(engine::Node* node, const std::string& name, bool logVisits) {
  if (!node) return nullptr;
  if (logVisits) engine::log("Node: %s", node->getName().c_str());
  if (node->getName() == name) return node;
  for (const auto& child : node->getChildren()) {
    if (engine::Node* found = find(child.get(), name, logVisits)) return found;
  }
  return nullptr;
}

void GameHelper::moveKeepingPlace(engine::Node* node, engine::Node* newParent, int localZOrder) {
  if (!node || !newParent || node->getParent() == newParent) return;
  const engine::Node* oldParent = node->getParent();
  // Taken before the removal, while the old parent is known. With parent origins at (100,50) and
  // (30,30), a node at (10,20) lies at (110,70) in the world and gets (80,40).
  const engine::Vec2 onScreen = oldParent ? oldParent->convertToWorldSpace(node->getPosition()) : node->getPosition();
  // The old parent may hold the last other reference; without this one the removal could destroy
  // the node before it is added again.
  std::shared_ptr<engine::Node> held = node->shared_from_this();
  if (oldParent) node->removeFromParent();
  held->setPosition(newParent->convertToNodeSpace(onScreen));
  newParent->addChild(held, localZOrder);
}
