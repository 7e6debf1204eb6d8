#pragma once
// One row of the achievements screen: its badge image and its text, found in the row the scene
// file made. The screen keeps one per row for as long as it is up; the nodes belong to the
// scene tree.

#include <string>

#include "engine/Label.h"
#include "engine/Sprite.h"

class AchievementBadge {
 public:
  // row: a child of the achievements list; must not be null.
  explicit AchievementBadge(engine::Node* row);

  // Binds the row's "achievementBackground"/"achievementBadge" image and its
  // "achievementTextLine1" label. A part the row lacks stays null and logs one line naming the
  // scene file and the row; false when anything is missing.
  bool setup(const std::string& sceneFile);

  engine::Sprite* getBadge() const { return badge; }  // may be null
  engine::Label* getText() const { return text; }     // may be null
  engine::Node* getRow() const { return row; }

 private:
  engine::Sprite* badge = nullptr;
  engine::Label* text = nullptr;
  engine::Node* row;
};
