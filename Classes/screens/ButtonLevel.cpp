/*
 * Ties one level place of the map to the stored progress: create attaches the controller first,
 * because setUp finds the place through getParent, and setUp then sets lock, stars, title and
 * look. Lock and stars are removed rather than hidden and their pointers cleared, so later calls
 * on them do nothing.
 */
#include "ButtonLevel.h"

#include <memory>

#include "PlayerStats.h"
#include "Worlds.h"
#include "engine/Log.h"

using namespace engine;

ButtonLevel* ButtonLevel::create(Node* place, int levelNumber) {
  if (!place) return nullptr;
  auto controller = std::make_shared<ButtonLevel>();
  ButtonLevel* made = controller.get();
  // From here the place shares ownership, so the raw pointer stays valid after the local
  // shared_ptr goes.
  place->addChild(controller);
  made->setUp(levelNumber);
  return made;
}

void ButtonLevel::setUp(int levelNumber) {
  setName(nodeName);
  Node* place = getParent();
  if (place) {
    // A child that is missing or of another type gives null, which each later use checks for.
    stars = dynamic_cast<Sprite*>(place->getChildByName("stars"));
    buttonLock = dynamic_cast<Sprite*>(place->getChildByName("buttonLock"));
    button = dynamic_cast<Button*>(place->getChildByName("button"));
  }
  level = levelNumber;
  if (!button) log("ButtonLevel: the place of level %d has no button", level);

  // With 5 as the highest unlocked level, places 1 to 5 open and place 6 keeps its lock.
  if (PlayerStats::getHighestUnlockedLevel() >= level) Unlock();

  const int starsAchieved = PlayerStats::getStarsAchievedForLevel(level);
  // A level holds 0 to 3 stars; anything else read from the store shows none.
  if (starsAchieved >= 1 && starsAchieved <= 3) setStar(starsAchieved);
  else removeStars();

  if (button) button->setTitleText(std::to_string(level));
  switchWorldButton(Worlds::Number);
}

void ButtonLevel::setTouchListener(Button::TouchHandler handler) {
  if (button) button->addTouchEventListener(std::move(handler));
}

std::string ButtonLevel::starsImage(int starsAchieved) { return "creator/Stars" + std::to_string(starsAchieved) + ".png"; }

std::string ButtonLevel::worldButtonImage(int world) { return "creator/ButtonWorld0" + std::to_string(world) + "Level.png"; }

void ButtonLevel::setStar(int starsAchieved) {
  if (stars && starsAchieved >= 1 && starsAchieved <= 3) stars->setTexture(starsImage(starsAchieved));
}

void ButtonLevel::switchWorldButton(int world) {
  if (button && world >= 2 && world <= 4) button->loadTextureNormal(worldButtonImage(world));
}

void ButtonLevel::Unlock() {
  unlocked = true;
  if (!buttonLock) return;
  buttonLock->removeFromParent();
  buttonLock = nullptr;
}

void ButtonLevel::removeStars() {
  if (!stars) return;
  stars->removeFromParent();
  stars = nullptr;
}
