#include "AppDelegate.h"

#include "GameScene.h"
#include "PlayerStats.h"
#include "Worlds.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/SpriteFrame.h"

using namespace engine;

bool AppDelegate::applicationDidFinishLaunching() {
  Director& director = Director::shared();
  director.setAnimationInterval(1.0 / 60);
  // Stretched to the whole screen without keeping the aspect ratio.
  director.setDesignResolution({1080, 1920});

  // The cloud, social login, leaderboards and rating prompt are set up here once the online
  // services exist.
  if (PlayerStats::getFirstTimeInitData()) {
    PlayerStats::setupDefaultValues(0, 1, 30, {}, {});
    PlayerStats::setFirstTimeInitData(false);
  }
  if (SpriteFrameCache::shared().addSpriteFramesWithFile("GameTextures.plist", "GameTextures.png") == 0) {
    log("AppDelegate: the texture sheet GameTextures.plist could not be loaded");
  }

  if (startLevel > 0) {
    if (startLevel > Worlds::numberOfLevels) {
      log("AppDelegate: there is no level %d; the game has %d", startLevel, Worlds::numberOfLevels);
      return false;
    }
    PlayerStats::saveCurrentLevel(startLevel);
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
