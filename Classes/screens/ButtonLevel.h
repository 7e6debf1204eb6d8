#pragma once
// One level place of the world map: the level's number on its button, the stars the player
// earned there, and a lock until the level is unlocked. The controller draws nothing itself;
// it is a child of the place and points at the place's "button", "stars" and "buttonLock".

#include <string>

#include "engine/Button.h"
#include "engine/Node.h"
#include "engine/Sprite.h"

class ButtonLevel : public engine::Node {
 public:
  static constexpr const char* nodeName = "ButtonLevel";

  // Adds a controller for level `levelNumber` to the place and draws the level's state.
  // The place owns it.
  static ButtonLevel* create(engine::Node* place, int levelNumber);

  // Binds to the place (its parent) and shows the stored state: lock, stars, number, look.
  void setUp(int levelNumber);
  int getLevel() const { return level; }
  bool isUnlocked() const { return unlocked; }
  void setTouchListener(engine::Button::TouchHandler handler);
  // Stars 1 to 3 of the level.
  void setStar(int starsAchieved);
  // Worlds 2 to 4 give the button their own look; world 1 keeps the scene file's.
  void switchWorldButton(int world);
  void Unlock();

  engine::Button* getButton() const { return button; }
  engine::Sprite* getStars() const { return stars; }  // null once removed (no stars)

  // "creator/Stars<s>.png" and "creator/ButtonWorld0<w>Level.png".
  static std::string starsImage(int starsAchieved);
  static std::string worldButtonImage(int world);

 private:
  void removeStars();

  int level = 0;
  engine::Button* button = nullptr;     // the place's; null when the place has none
  engine::Sprite* stars = nullptr;      // the place's; null once removed
  engine::Sprite* buttonLock = nullptr;  // the place's; null once the level is unlocked
  // Kept apart from the lock image, so a place whose scene file lacks the lock still holds a
  // locked level locked.
  bool unlocked = false;
};
