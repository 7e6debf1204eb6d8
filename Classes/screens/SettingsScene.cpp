/*
 * Builds the settings screen on its scene file and keeps its buttons in step with stored state.
 * `createScene()` goes through `screens::buildScreen`, which adds the layer to the canvas and then
 * calls `initOptions()` to bind nodes and attach handlers. Handlers change the state in
 * `PlayerStats` or `Facebook` first or alongside, and the show methods then read it back into
 * titles and images. Login and the picture download answer later through callbacks, so both are
 * tied to the layer's lifetime.
 */
#include "SettingsScene.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include "Facebook.h"
#include "GameServices.h"
#include "NodeBinder.h"
#include "PlayerStats.h"
#include "RateMyApp.h"
#include "ScreenKit.h"
#include "engine/Action.h"
#include "engine/Backend.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture.h"

using namespace engine;

std::shared_ptr<Scene> SettingsScene::createScene() {
  return screens::buildScreen<SettingsScene>(sceneFile, "The settings screen", goBack, [](SettingsScene&) { goBack(); });
}

void SettingsScene::goBack() {
  // The sound is played here because neither the back key nor the back button's plain listener
  // goes through `screens::onTapped`.
  PlayerStats::playButtonSoundOnNode();
  Director::shared().popScene(popSeconds);
}

// The layer must already be a child of the canvas, since nodes are looked up from `getParent()`.
// The visit is counted before binding, so it counts even when this returns false.
bool SettingsScene::initOptions() {
  RateMyApp::Instance()->incrementUserEvent();
  facebookBusy = false;

  Node* canvas = getParent();
  Button *back = nullptr, *leaderboard = nullptr, *rate = nullptr, *moreGames = nullptr;
  NodeBinder bind(canvas, sceneFile);
  bind(back, "TopPanel/buttonBack");
  bind(facebookButton, "buttonFacebookLogInOut");
  bind(leaderboard, "buttonGameCenter");
  bind(rate, "buttonRate");
  bind(moreGames, "buttonMoreGames");
  bind(soundButton, "buttonSoundOnOff");
  bind(fastTurnsButton, "buttonFastTurns");
  bind(reducedMotionButton, "buttonReducedMotion");
  bind(caption, "facebookCaption");
  bind(playerName, "playerName");
  // Copied before the check, so the list of nodes asked for is there after a failed build too.
  requiredNodes = bind.getBindings();
  // Leaving here keeps the code below from using a null button; `buildScreen` puts `loadError`
  // into its message scene.
  if (!bind.ok()) {
    loadError = bind.describe();
    return false;
  }

  // Unlike the other buttons of the game, this one taps when the finger is lifted.
  back->addTouchEventListener([](Node*, TouchEventType type) {
    if (type == TouchEventType::ENDED) goBack();
  });

  // The player's picture goes above the name, as large as the button is tall.
  auto picture = Sprite::create();
  picture->setName("playerPicture");
  // The name and the picture have different parents, so the name's position goes to world space
  // and then into this layer's. The offset then lifts it by 170 units.
  picture->setPosition(convertToNodeSpace(playerName->getParent()->convertToWorldSpace(playerName->getPosition())) +
                       Vec2(0, pictureAboveName));
  picture->setVisible(false);
  playerPicture = picture.get();
  addChild(picture, 100);

  // Must follow the creation of `playerPicture`, which the logged-out branch of
  // `showWhoIsLoggedIn()` hides.
  switchFacebookState();
  fetchPlayerPicture();
  // A plain listener, because `onFacebookButton()` plays the tap sound itself.
  facebookButton->addTouchEventListener([this](Node*, TouchEventType type) {
    if (type == TouchEventType::ENDED) onFacebookButton();
  });

  screens::onTapped(leaderboard, [] {
    GameServices::submitScore();
    GameServices::showLeaderboard();
  });

  // The scene file's rate button only marks the place: the one the player taps is made here,
  // on the layer, over everything else of the screen.
  auto rateButton = Button::create(rateImage, "", "");
  rateButton->setName(rate->getName());
  rateButton->setScale(rate->getScaleX(), rate->getScaleY());
  rateButton->setPosition(convertToNodeSpace(rate->getParent()->convertToWorldSpace(rate->getPosition())));
  screens::onTapped(rateButton.get(), [] { RateMyApp::Instance()->rate(); });
  addChild(rateButton, 100);
  // Last, because name, scale and position were read from this node above. `rate` must not be used
  // after this.
  rate->removeFromParent();

  moreGames->loadTextureNormal(moreGamesImage);
  screens::onTapped(moreGames, [] { engine::openUrl(developerPageUrl); });

  // A player who turned sound off and comes back sees it off.
  showSoundState();
  screens::onTapped(soundButton, [this] { toggleSound(); });

  showPace();
  screens::onTapped(fastTurnsButton, [this] {
    PlayerStats::setFastTurns(!PlayerStats::getFastTurns());
    showPace();
  });
  screens::onTapped(reducedMotionButton, [this] {
    PlayerStats::setReducedMotion(!PlayerStats::getReducedMotion());
    showPace();
  });
  return true;
}

void SettingsScene::switchFacebookState() {
  Node* canvas = getParent();
  // Found by name instead of through the member, so a call without a parent or without the button
  // simply does nothing.
  auto* button = canvas ? dynamic_cast<Button*>(canvas->getChildByName("buttonFacebookLogInOut")) : nullptr;
  if (!button) return;
  button->setTitleText(Facebook::Instance()->isLogon() ? "Log Out" : "Log In");
  showWhoIsLoggedIn();
}

void SettingsScene::showWhoIsLoggedIn() {
  if (!caption || !playerName) return;
  Facebook* facebook = Facebook::Instance();
  const bool loggedIn = facebook->isLogon();
  const std::string name = loggedIn ? facebook->playerName() : std::string();
  // Logged in, the invitation to log in gives way to who is.
  caption->setVisible(!loggedIn);
  // Three cases: empty when logged out, "Logged in" when the session has no name yet, and for the
  // name "Ann" the line "Logged in as" with "Ann" below it.
  playerName->setString(!loggedIn ? "" : name.empty() ? "Logged in" : "Logged in as\n" + name);
  if (playerPicture && !loggedIn) {
    // Dropping the handle keeps a download still under way from showing the picture after logout.
    pictureDownload.reset();
    playerPicture->setVisible(false);
  }
}

void SettingsScene::fetchPlayerPicture() {
  Facebook* facebook = Facebook::Instance();
  const std::string url = facebook->playerPictureUrl();
  if (url.empty()) return;
  const std::string path = FileUtils::writableDirectory() + "/" + pictureFile;
  HttpRequest request;
  request.url = url;
  request.maxBytes = pictureLimitBytes;
  // The callback uses `this` unguarded; that holds because the handle is a member and the answer
  // dies with it.
  pictureDownload = HttpClient::shared().send(std::move(request), [this, path](const HttpResponse& response) {
    if (!response.succeeded()) {
      log("Settings: the player's picture did not come (%s)", response.error.empty() ? std::to_string(response.status).c_str() : response.error.c_str());
      return;
    }
    // Never half a picture.
    std::string error;
    if (!FileUtils::replaceWhole(path, response.body, error)) {
      log("Settings: %s; the player's picture is not shown", error.c_str());
      return;
    }
    // What is not a picture (a server's error page saved as is) shows nothing.
    auto texture = Texture::loadFile(path);
    // The size check also guards the divisions below against zero, and the session is asked again
    // because it may have ended during the download.
    if (!texture || texture->getPixelsWide() <= 0 || texture->getPixelsHigh() <= 0 || !Facebook::Instance()->isLogon()) return;
    auto frame = std::make_shared<SpriteFrame>();
    frame->texture = texture;
    const Size size(static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh()));
    frame->rect = Rect(0, 0, size.width, size.height);
    frame->originalSize = size;
    playerPicture->setSpriteFrame(frame);
    // Each axis is scaled by itself, so the result is 150 by 150 whatever the file's shape: 300 by
    // 600 pixels gives scales 0.5 and 0.25.
    playerPicture->setScale(pictureSide / size.width, pictureSide / size.height);
    playerPicture->setVisible(true);
  });
}

void SettingsScene::onFacebookButton() {
  PlayerStats::playButtonSoundOnNode();
  // Tested after the sound, so an ignored tap is still heard.
  if (facebookBusy) return;
  facebookBusy = true;
  Facebook* facebook = Facebook::Instance();
  if (facebook->isLogon()) {
    facebook->Logout();
    switchFacebookState();
    facebookBusy = false;
    return;
  }
  facebookButton->setTitleText("Please wait");
  Button* button = facebookButton;
  // The steps hold the button, not the screen, and run as the button's own actions.
  auto title = [button](const char* text) { return CallFunc::create([button, text] { button->setTitleText(text); }); };
  // One round takes 0.9 s. The title without dots shows only for the first 0.3 s; after that one,
  // two and three dots repeat.
  facebookButton->runAction(RepeatForever::create(Sequence::create({
      DelayTime::create(waitStepSeconds), title("Please wait."),
      DelayTime::create(waitStepSeconds), title("Please wait.."),
      DelayTime::create(waitStepSeconds), title("Please wait..."),
  })));
  // The answer may come after the player has left the screen: it then finds nothing to update.
  std::weak_ptr<Node> alive = shared_from_this();
  facebook->Login([this, alive](bool, const std::string&) {
    if (alive.expired()) return;
    // Stopped before the title is set, or the next step would write "Please wait." over it. The
    // success flag is ignored because `switchFacebookState()` asks the session itself, so a failed
    // login returns to "Log In".
    facebookButton->stopAllActions();
    switchFacebookState();
    facebookBusy = false;
  });
}

void SettingsScene::toggleSound() {
  if (PlayerStats::getSoundState()) {
    soundButton->loadTextureNormal(soundOffImage);
    PlayerStats::setSound(false);
  } else {
    PlayerStats::setSound(true);
    soundButton->loadTextureNormal(soundOnImage);
  }
  // Called after either branch, once the new state is stored.
  PlayerStats::playBackgroundMusic();
}

void SettingsScene::showSoundState() {
  soundButton->loadTextureNormal(PlayerStats::getSoundState() ? soundOnImage : soundOffImage);
}

// Both switches are redrawn from the stored values after either is tapped, so look and setting
// cannot drift apart.
void SettingsScene::showPace() {
  auto show = [](Button* button, const char* name, bool on) {
    button->loadTextureNormal(on ? switchOnImage : switchOffImage);
    button->setTitleText(std::string(name) + (on ? "\nOn" : "\nOff"));
    button->getTitleLabel()->setAlignment(TextHAlign::Center, TextVAlign::Center);
  };
  show(fastTurnsButton, "Fast turns", PlayerStats::getFastTurns());
  show(reducedMotionButton, "Reduced motion", PlayerStats::getReducedMotion());
}
