#include "LaunchScene.h"

#include "FirebaseHelper.h"
#include "LoginScene.h"
#include "MainMenuScene.h"
#include "PlayerStats.h"
#include "engine/Action.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Sprite.h"

using namespace engine;

namespace {
constexpr const char* splashImage = "res/slashscreen.jpg";
}

std::shared_ptr<Scene> LaunchScene::createScene() {
  auto scene = Scene::create();
  auto layer = create();
  if (!layer) return scene;
  layer->setName("Canvas");
  scene->addChild(layer);
  return scene;
}

std::vector<std::string> LaunchScene::imagesItShows() { return {splashImage, "GameTextures.png"}; }

std::shared_ptr<LaunchScene> LaunchScene::create() { return createNode<LaunchScene>(); }

bool LaunchScene::init() {
  const Size design = Director::shared().getDesignSize();
  auto splash = Sprite::create(splashImage);
  splash->setPosition(design.width / 2, design.height / 2);
  addChild(splash);
  // Actions of the layer die with it, so the steps may point at it.
  runAction(Sequence::create({DelayTime::create(splashSeconds), CallFunc::create([this] { afterSplash(); })}));
  return true;
}

void LaunchScene::afterSplash() {
  PlayerStats::playBackgroundMusic();
  if (!FirebaseHelper::isValidToUpdateFirebase()) {
    log("Not Login Facebook!");
    runAction(Sequence::create({DelayTime::create(toLoginSeconds),
                                CallFunc::create([] { Director::shared().replaceScene(LoginScene::createScene()); })}));
    return;
  }
  // The cloud may answer after this screen is gone (its own time-out moves on to the main
  // menu by itself): the answer then finds nothing to act on.
  std::weak_ptr<Node> self = shared_from_this();
  FirebaseHelper::Instance()->resumeSession([self](bool, const std::string&) {
    if (auto layer = self.lock()) static_cast<LaunchScene*>(layer.get())->goToMainMenuLater();
  });
  log("Logon Facebook!");
}

void LaunchScene::goToMainMenuLater() {
  runAction(Sequence::create({DelayTime::create(toMainMenuSeconds), CallFunc::create([] {
                                Director::shared().replaceScene(MainMenuScene::createScene(), mainMenuFadeSeconds);
                              })}));
}
