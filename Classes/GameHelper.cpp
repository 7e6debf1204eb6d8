/*
 * Both walks go depth first and handle a node before its children: one pauses or resumes a whole
 * subtree, the other stops at the first node that bears the wanted name.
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
  if (!node) return nullptr;
  engine::log("Node: %s", node->getName().c_str());
  if (node->getName() == name) return node;
  for (const auto& child : node->getChildren()) {
    if (engine::Node* found = findNodeRecursive(child.get(), name)) return found;
  }
  return nullptr;
}
