/*
 * Fills the achievements list by position: the order of the rows in the scene file decides which
 * achievement each one shows. initOptions binds the back button and the list first and gives up if
 * either is missing, then wraps each child of the list in a badge object and dresses it from the
 * catalogue and the stored progress.
 */
#include "AchievementsScene.h"

#include <functional>
#include <string>

#include "NodeBinder.h"
#include "PlayerStats.h"
#include "RateMyApp.h"
#include "ScreenKit.h"
#include "Worlds.h"
#include "engine/Button.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/ScrollView.h"

using namespace engine;

std::shared_ptr<Scene> AchievementsScene::createScene() {
  return screens::buildScreen<AchievementsScene>(sceneFile, "The achievements screen", goBack,
                                                 [](AchievementsScene&) { goBack(); });
}

void AchievementsScene::goBack() {
  PlayerStats::playButtonSoundOnNode();
  Director::shared().popScene(popSeconds);
}

bool AchievementsScene::initOptions() {
  RateMyApp::Instance()->incrementUserEvent();

  Button* back = nullptr;
  ScrollView* list = nullptr;
  NodeBinder bind(getParent(), sceneFile);
  bind(back, "TopPanel/buttonBack");
  bind(list, "acheivementsScrollLayer");
  // Kept ahead of the check, so the bindings can be read after a failed build too.
  requiredNodes = bind.getBindings();
  if (!bind.ok()) {
    loadError = bind.describe();
    return false;
  }

  // Unlike the other buttons of the game, this one taps when the finger is lifted.
  back->addTouchEventListener([](Node*, TouchEventType type) {
    if (type == TouchEventType::ENDED) goBack();
  });

  const auto rows = list->getChildren();
  badges.clear();
  badges.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Achievements count from 1, the text array from 0: the third row has i = 2 and k = 3, so it
    // takes achievementTextArr[2] and AchievementBadge3.png.
    const int k = static_cast<int>(i) + 1;
    AchievementBadge& row = badges.emplace_back(rows[i].get());
    // The result is ignored on purpose of the null checks below: a row lacking one part still
    // shows the other.
    row.setup(sceneFile);
    // A surplus row stays in badges but keeps the scene file's look; going on would index by a
    // number past the catalogue.
    if (k > Worlds::numberOfAchievements) {
      log("Ooops, no such achievement line.");
      continue;
    }
    const std::string badgeName = "AchievementBadge" + std::to_string(k) + ".png";
    // Renamed only after setup, whose log lines use the scene file's row name.
    row.getRow()->setName(badgeName);
    if (Label* text = row.getText()) text->setString(Worlds::achievementTextArr[i]);
    if (Sprite* badge = row.getBadge()) {
      if (!PlayerStats::getStatusForAchievement(k)) badge->setColor(notCompletedTint);
      badge->setSpriteFrame(badgeName);
    }
  }
  // The list opens on its first achievement.
  list->jumpToTop();
  return true;
}
