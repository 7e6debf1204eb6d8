#include "LoginScene.h"

#include "Facebook.h"
#include "GameHelper.h"
#include "MainMenuScene.h"
#include "NodeBinder.h"
#include "PlayerStats.h"
#include "ScreenKit.h"
#include "engine/Action.h"
#include "engine/Director.h"
#include "engine/Log.h"

using namespace engine;

namespace {

constexpr const char* idleTitle = "Log In";
constexpr const char* waitingTitle = "Please wait";

// The same starting state the first launch writes; it does nothing once the defaults exist.
void writeDefaults() { PlayerStats::setupDefaultValues(0, 1, 30, {}, {}); }

}  // namespace

std::shared_ptr<Scene> LoginScene::createScene() {
  // Without the login screen, the back key does what it does there: play without logging in.
  auto skip = [] {
    writeDefaults();
    Director::shared().replaceScene(MainMenuScene::createScene(), mainMenuFadeSeconds);
  };
  Node* canvas = nullptr;
  auto root = screens::loadScreen(sceneFile, canvas, skip);
  if (!canvas) return root;
  auto layer = std::make_shared<LoginScene>();
  canvas->addChild(layer, layerZOrder);
  // A screen without its buttons would hold the player for good: say what is missing instead.
  const std::string missing = layer->findNodes();
  if (!missing.empty()) return screens::messageScene("The login screen is incomplete: " + missing, skip);
  layer->registerEvent();
  LoginScene* login = layer.get();
  root->setBackHandler([login] { login->onBack(); });
  return root;
}

std::string LoginScene::findNodes() {
  NodeBinder bind(getParent(), sceneFile);
  bind(facebookButton, "buttonFacebookLogInOut");
  bind(skipButton, "buttonSkip");
  requiredNodes = bind.getBindings();
  return bind.describe();
}

void LoginScene::registerEvent() {
  isLoggingIn = false;
  // The screen always starts logged out.
  if (Facebook::Instance()->isLogon()) Facebook::Instance()->Logout();
  if (Node* title = GameHelper::findNodeRecursive(getParent(), "title")) title->setScale(titleScale);
  facebookButton->addTouchEventListener([this](Node* sender, TouchEventType type) { didTapFBLogin(sender, type); });
  skipButton->addTouchEventListener([this](Node* sender, TouchEventType type) { didTapSkipBtn(sender, type); });
}

void LoginScene::didTapFBLogin(Node*, TouchEventType type) {
  if (type == TouchEventType::BEGAN) {
    PlayerStats::playButtonSoundOnNode();
    log("FB Touch Button BEGAN...");
    return;
  }
  if (type != TouchEventType::ENDED) return;
  if (!isLoggingIn) {
    isLoggingIn = true;
    facebookButton->setTitleText(waitingTitle);
    Button* button = facebookButton;  // the animation is the button's own and dies with it
    auto dots = [button](const char* text) { return CallFunc::create([button, text] { button->setTitleText(text); }); };
    facebookButton->runAction(RepeatForever::create(Sequence::create(
        {DelayTime::create(waitingStepSeconds), dots("Please wait."), DelayTime::create(waitingStepSeconds),
         dots("Please wait.."), DelayTime::create(waitingStepSeconds), dots("Please wait...")})));
    // The social client keeps the callback past this screen's life.
    std::weak_ptr<Node> self = shared_from_this();
    Facebook::Instance()->Login([self](bool success, const std::string&) {
      if (auto layer = self.lock()) static_cast<LoginScene*>(layer.get())->onLoginFinished(success);
    });
  }
  log("FB Touch Button End...");
}

void LoginScene::onLoginFinished(bool success) {
  if (success) {
    runAction(Sequence::create({DelayTime::create(successDelaySeconds), CallFunc::create([] {
                                  Director::shared().replaceScene(MainMenuScene::createScene(), mainMenuFadeSeconds);
                                })}));
  } else {
    // A cancelled or failed login hands the screen back: the player may try again or skip.
    facebookButton->setTitleText(idleTitle);
    facebookButton->stopAllActions();
  }
  isLoggingIn = false;
}

void LoginScene::didTapSkipBtn(Node*, TouchEventType type) {
  if (isLoggingIn) return;
  writeDefaults();
  // Skip acts as the finger comes down, not when it is lifted.
  if (type == TouchEventType::BEGAN) {
    PlayerStats::playButtonSoundOnNode();
    skipToMainMenu();
  }
}

void LoginScene::onBack() {
  if (isLoggingIn) return;
  writeDefaults();
  skipToMainMenu();
}

void LoginScene::skipToMainMenu() { Director::shared().replaceScene(MainMenuScene::createScene(), mainMenuFadeSeconds); }
