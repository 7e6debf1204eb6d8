#include "AchievementBadge.h"

#include "engine/Log.h"

using namespace engine;

namespace {

// The row's direct child of that name and kind, or null with one line saying what is missing.
template <typename T>
T* childOf(Node* parent, const std::string& name, const std::string& sceneFile, const std::string& rowName) {
  Node* found = parent ? parent->getChildByName(name) : nullptr;
  T* typed = dynamic_cast<T*>(found);
  if (!typed) {
    log("AchievementBadge: %s: row %s has no %s %s", sceneFile.c_str(), rowName.c_str(), found ? "usable" : "node",
        name.c_str());
  }
  return typed;
}

}  // namespace

AchievementBadge::AchievementBadge(Node* rowNode) : row(rowNode) {}

bool AchievementBadge::setup(const std::string& sceneFile) {
  const std::string rowName = row->getName();
  Node* holder = childOf<Node>(row, "achievementBackground", sceneFile, rowName);
  badge = holder ? childOf<Sprite>(holder, "achievementBadge", sceneFile, rowName) : nullptr;
  text = childOf<Label>(row, "achievementTextLine1", sceneFile, rowName);
  return badge && text;
}
