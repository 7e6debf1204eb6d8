#include "AppDelegate.h"

#include "GameScene.h"
#include "PlayerStats.h"
#include "Worlds.h"
#include "engine/Dialog.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/SettingsStore.h"
#include "engine/SpriteFrame.h"

using namespace engine;

namespace {

// What the player reads when progress stops being saved; the game plays on in every case.
const char* savingProblem(SettingsStore::Health health) {
  switch (health) {
    case SettingsStore::Health::DiskFull:
      return "Your device is out of storage space, so your progress cannot be saved right now. "
             "Keep playing: it is saved again as soon as some space is freed.";
    case SettingsStore::Health::ReadOnly:
      return "The game's data folder cannot be written to, so your progress cannot be saved. "
             "What you play now is lost when the game closes.";
    case SettingsStore::Health::NotSaving:
    case SettingsStore::Health::Saving:
      break;
  }
  return "Your progress cannot be saved right now. You can keep playing, but what you achieve may "
         "be lost when the game closes.";
}

}  // namespace

void AppDelegate::watchTheStore() const {
  const bool showAlert = options.alerts;
  SettingsStore::shared().setHealthListener([showAlert](SettingsStore::Health health) {
    const char* message = savingProblem(health);
    if (!showAlert) {
      log("AppDelegate: %s", message);
      return;
    }
    AlertSpec alert;
    alert.title = "Progress not saved";
    alert.message = message;
    Dialogs::shared().show(std::move(alert));
  });
}

bool AppDelegate::applicationDidFinishLaunching() {
  Director& director = Director::shared();
  director.setAnimationInterval(1.0 / 60);
  // Stretched to the whole screen without keeping the aspect ratio.
  director.setDesignResolution({1080, 1920});

  watchTheStore();

  // The cloud, social login, leaderboards and rating prompt are set up here once the online
  // services exist.
  if (PlayerStats::getFirstTimeInitData()) {
    PlayerStats::setupDefaultValues(0, 1, 30, {}, {});
    PlayerStats::setFirstTimeInitData(false);
  }
  if (SpriteFrameCache::shared().addSpriteFramesWithFile("GameTextures.plist", "GameTextures.png") == 0) {
    log("AppDelegate: the texture sheet GameTextures.plist could not be loaded");
  }

  if (options.level > 0) {
    if (options.level > Worlds::numberOfLevels) {
      log("AppDelegate: there is no level %d; the game has %d", options.level, Worlds::numberOfLevels);
      return false;
    }
    PlayerStats::saveCurrentLevel(options.level);
    PlayerStats::saveRandomLevel(false);
  } else {
    // The launch screen and the menus come later; until then the game opens on the level
    // the player is at.
    log("AppDelegate: no launch screen yet; opening level %d", PlayerStats::getCurrentLevel());
  }
  // The mission panel draws the collectable kind before a level; starting straight in a
  // level draws it here.
  PlayerStats::saveCurrentCollectableType();
  director.runWithScene(GameScene::createScene());
  PlayerStats::playBackgroundMusic();
  return true;
}

const char* AppDelegate::screenNames() { return "launch, login, main-menu, world-map, achievements, settings, play"; }
