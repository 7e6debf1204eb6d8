#include "WorldMapScene.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "ButtonLevel.h"
#include "CookieType.h"
#include "Facebook.h"
#include "FirebaseHelper.h"
#include "GameHelper.h"
#include "GameScene.h"
#include "MainMenuScene.h"
#include "NodeBinder.h"
#include "PlayerStats.h"
#include "ScreenKit.h"
#include "Worlds.h"
#include "engine/Action.h"
#include "engine/Dialog.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SceneReader.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture.h"

using namespace engine;

namespace {

constexpr const char* loggedInCaption = "Invite";
constexpr const char* loggedOutCaption = "Log In";
// The play scene's file, and the pictures its board is drawn with: the cell, the border pieces
// (which of them a level needs depends on its holes, so all of them: they are small) and every
// kind of piece.

// The whole of a picture file as a frame, for a sprite to show.
std::shared_ptr<SpriteFrame> wholePicture(const std::shared_ptr<Texture>& texture) {
  auto frame = std::make_shared<SpriteFrame>();
  frame->texture = texture;
  const Size size(static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh()));
  frame->rect = Rect(0, 0, size.width, size.height);
  frame->originalSize = size;
  return frame;
}

}  // namespace

std::shared_ptr<Scene> WorldMapScene::createScene() {
  if (Worlds::Number < 1 || Worlds::Number > numberOfMaps) {
    // Its map would list levels that do not exist (world 4 would start at level 109).
    log("WorldMapScene: world %d has no map; showing the main menu", Worlds::Number);
    return MainMenuScene::createScene();
  }
  return screens::buildScreen<WorldMapScene>(
      sceneFile, "The world map",
      [] { Director::shared().replaceScene(MainMenuScene::createScene(), screens::fadeSeconds); },
      [](WorldMapScene& map) { map.onBack(); }, layerZOrder);
}

WorldMapScene::~WorldMapScene() {
  // No friends' news may reach a map that is gone.
  if (friendsListener) EventDispatcher::shared().removeEventListener(friendsListener);
}

std::string WorldMapScene::friendPictureFile(int slot) {
  return FileUtils::writableDirectory() + "/" + PlayerStats::kFacebookFriendID + std::to_string(slot) + ".png";
}

bool WorldMapScene::initOptions() {
  setName(layerName);
  canvas = getParent();
  if (!bindNodes()) return false;

  bindFriendSlots();
  handleFriends();
  // The friends are read again for every map, and what arrives is shown while it is up.
  friendsListener = EventDispatcher::shared().addCustomEventListener(FirebaseHelper::friendsChangedEvent,
                                                                     [this](EventCustom&) { handleFriends(); });
  FirebaseHelper::Instance()->refreshFriends();

  if (auto* title = dynamic_cast<Label*>(GameHelper::findNodeQuietly(topPanel, "worldTitle"))) {
    title->setString("World " + std::to_string(Worlds::Number));
  }
  // Each world has its own map; the scene file draws world 1's.
  if (Worlds::Number >= 2) {
    const std::string background = "creator/BackgroundMap0" + std::to_string(Worlds::Number) + ".png";
    for (const auto& section : scrollView->getChildren()) {
      if (auto* image = dynamic_cast<Sprite*>(section.get())) image->setTexture(background);
    }
  }
  createLevelButtons();
  // The map opens where the player is: on the highest level unlocked, or on its first levels.
  scrollView->jumpToBottom();
  if (furthestPlace) scrollView->scrollToShow(furthestPlace, 0, true);
  wireButtons();
  // The keys reach the panel's buttons while one is up, and start on the level to play next.
  if (auto* scene = dynamic_cast<Scene*>(canvas->getParent())) {
    scene->setFocusScope([this] { return shownPanel; });
    scene->setFocusStart([this]() -> Node* {
      if (shownPanel == popupMissionLayer) return buttonMissionOK;
      if (shownPanel == popupLevelUnlock) return buttonOK;
      auto* place = furthestPlace ? dynamic_cast<ButtonLevel*>(furthestPlace->getChildByName(ButtonLevel::nodeName)) : nullptr;
      return place ? place->getButton() : nullptr;
    });
  }

  popupMissionTextLine1->setDimensions(400, 0);
  popupMissionTextLine2->setDimensions(400, 0);

  // What the previous screen loaded and this one does not show.
  TextureCache::shared().removeUnusedTextures();
  return true;
}

bool WorldMapScene::bindNodes() {
  NodeBinder bind(canvas, sceneFile);
  bind(scrollView, "New ScrollView");
  bind(popupMissionLayer, "popupMissionLayer");
  bind(popupLevelUnlock, "popupLevelUnlock");
  bind(topPanel, "TopPanel");
  bind(collectableCandyType, "popupMissionLayer/collectableCandyType");
  bind(collectableCandyType2, "popupMissionLayer/collectableCandyType2");
  bind(collectableCandyType3, "popupMissionLayer/collectableCandyType3");
  bind(popupMissionTextLine1, "popupMissionLayer/popupMissionTextLine1");
  bind(popupMissionTextLine2, "popupMissionLayer/popupMissionTextLine2");
  bind(missionTitle, "popupMissionLayer/missionTitle");
  bind(buttonMissionOK, "popupMissionLayer/buttonMissionOK");
  bind(buttonMissionCancle, "popupMissionLayer/buttonMissionCancle");
  bind(buttonOK, "popupLevelUnlock/buttonOK");
  bind(buttonBack, "TopPanel/buttonBack");
  bind(buttonFacebookLogInOut, "inviteButton/buttonFacebookLogInOut");
  bind(stateLabel, "inviteButton/stateLabel");
  requiredNodes = bind.getBindings();
  loadError = bind.describe();
  return bind.ok();
}

void WorldMapScene::createLevelButtons() {
  int next = Worlds::levelsPerWorld * Worlds::Number - (Worlds::levelsPerWorld - 1);
  log("%d", Worlds::Number);
  const int highest = PlayerStats::getHighestUnlockedLevel();
  // Sections in child order from the bottom of the map, and their places along the road.
  for (const auto& section : scrollView->getChildren()) {
    const auto places = section->getChildren();
    for (const auto& place : places) {
      if (next <= highest) furthestPlace = place.get();
      ButtonLevel* button = ButtonLevel::create(place.get(), next++);
      button->setTouchListener([this](Node* sender, TouchEventType type) { onTouchLevelButton(sender, type); });
    }
  }
}

void WorldMapScene::wireButtons() {
  screens::onTapped(buttonBack, goToMainMenu);

  switchFacebookButtonState();
  // The Facebook button alone acts as the finger comes down.
  screens::onTouchBegan(buttonFacebookLogInOut, [this] {
    if (Facebook::Instance()->isLogon()) inviteFriends();
    else logIn();
  });

  screens::onTapped(buttonOK, [this] { closePanel(popupLevelUnlock); });
  screens::onTapped(buttonMissionOK, [] {
    Director::shared().replaceScene(GameScene::createScene(), playFadeSeconds);
  });
  // The level and the kind drawn for it stay stored: the next panel draws anew anyway.
  screens::onTapped(buttonMissionCancle, [this] { closePanel(popupMissionLayer); });
}

void WorldMapScene::onTouchLevelButton(Node* sender, TouchEventType type) {
  if (type == TouchEventType::BEGAN) {
    PlayerStats::playButtonSoundOnNode();
    return;
  }
  if (type != TouchEventType::ENDED || !sender || !sender->getParent()) return;
  auto* button = dynamic_cast<ButtonLevel*>(GameHelper::findNodeRecursive(sender->getParent(), ButtonLevel::nodeName));
  if (!button || shownPanel) return;
  if (!button->isUnlocked()) {
    showPanel(popupLevelUnlock);
    return;
  }
  showPopup(button->getLevel());
}

void WorldMapScene::showPopup(int levelNumber) {
  // The play scene's images, decoded while the panel slides in and the player reads it, and
  // kept until the map goes, so the OK's build finds them all ready.
  if (playImages.empty()) playImages = TextureCache::shared().prefetch(GameScene::imagesItShows());
  GameScene::prepareWhilePanelShows(this);
  screens::MissionPanelStyle style;
  style.decorationsFromFiles = true;
  style.fullStopAfterCollectLine = false;
  level.reset();
  level = screens::fillMissionPanel({collectableCandyType, collectableCandyType2, collectableCandyType3,
                                     popupMissionTextLine1, popupMissionTextLine2, missionTitle},
                                    levelNumber, style);
  showPanel(popupMissionLayer);
}

// While a panel is up the map neither scrolls nor takes touches.
void WorldMapScene::showPanel(Node* panel) {
  GameHelper::pauseRecursive(scrollView, true);
  shownPanel = panel;
  screens::slidePanel(panel, true);
}

void WorldMapScene::closePanel(Node* panel) {
  // A second tap on a panel already on its way out would send it twice as far.
  if (shownPanel != panel) return;
  shownPanel = nullptr;
  GameHelper::pauseRecursive(scrollView, false);
  screens::slidePanel(panel, false);
}

void WorldMapScene::switchFacebookButtonState() {
  stateLabel->setString(Facebook::Instance()->isLogon() ? loggedInCaption : loggedOutCaption);
}

void WorldMapScene::inviteFriends() {
  AlertSpec alert;
  alert.title = "Invite Friends";
  alert.message =
      "Invite friends and get " + std::to_string(PlayerStats::getStarsToGiveForFacebookInvite()) + " stars.";
  alert.buttons = {"Cancle", "Invite"};
  alert.tag = inviteDialogTag;
  alert.onClose = [](int tag, int buttonIndex) {
    if (tag == inviteDialogTag && buttonIndex == 1) Facebook::Instance()->openInviteDialog();
  };
  Dialogs::shared().show(std::move(alert), std::weak_ptr<const void>(shared_from_this()));
}

void WorldMapScene::logIn() {
  buttonFacebookLogInOut->setEnabled(false);
  stateLabel->setString("Please wait");
  Label* caption = stateLabel;  // the animation is the caption's own and dies with it
  auto dots = [caption](const char* text) { return CallFunc::create([caption, text] { caption->setString(text); }); };
  stateLabel->runAction(RepeatForever::create(Sequence::create(
      {DelayTime::create(waitingStepSeconds), dots("Please wait."), DelayTime::create(waitingStepSeconds),
       dots("Please wait.."), DelayTime::create(waitingStepSeconds), dots("Please wait...")})));
  // The social client keeps the callback past this screen's life.
  std::weak_ptr<Node> self = shared_from_this();
  Facebook::Instance()->Login([self](bool success, const std::string&) {
    if (success) {
      rebuildIfStillShown();
      return;
    }
    if (auto layer = self.lock()) static_cast<WorldMapScene*>(layer.get())->loginFinished(false);
  });
}

void WorldMapScene::loginFinished(bool success) {
  if (success) {
    rebuildIfStillShown();
    return;
  }
  // A login that ended without a session hands the button back, to try again.
  stateLabel->stopAllActions();
  buttonFacebookLogInOut->setEnabled(true);
  switchFacebookButtonState();
}

// The map is built anew to show what the login restored, unless the player has left it by then.
void WorldMapScene::rebuildIfStillShown() {
  Scene* running = Director::shared().getRunningScene();
  Node* runningCanvas = running ? running->getChildByName("Canvas") : nullptr;
  if (!runningCanvas) return;
  runningCanvas->runAction(Sequence::create({DelayTime::create(rebuildDelaySeconds), CallFunc::create([] {
                                               Scene* now = Director::shared().getRunningScene();
                                               Node* nowCanvas = now ? now->getChildByName("Canvas") : nullptr;
                                               if (!nowCanvas || !nowCanvas->getChildByName(layerName)) return;
                                               Director::shared().replaceScene(createScene(), screens::fadeSeconds);
                                             })}));
}

void WorldMapScene::bindFriendSlots() {
  friendSlotNodes.clear();
  for (int slot = 1; slot <= friendSlots; ++slot) {
    const std::string number = std::to_string(slot);
    FriendSlot place;
    place.picture = dynamic_cast<Sprite*>(GameHelper::findNodeRecursive(topPanel, "facebookUser" + number));
    place.bestLevel = dynamic_cast<Label*>(GameHelper::findNodeRecursive(topPanel, "facebookFriendBestLevel" + number));
    if (place.picture) {
      place.placeholder = place.picture->getSpriteFrame();
      place.scale = place.picture->getScale();
      place.y = place.picture->getPositionY();
    }
    friendSlotNodes.push_back(place);
  }
}

void WorldMapScene::handleFriends() {
  for (int slot = 1; slot <= static_cast<int>(friendSlotNodes.size()); ++slot) {
    const FriendSlot& place = friendSlotNodes[slot - 1];
    const FriendInfo friendInSlot = PlayerStats::getFacebookUserFriend(std::to_string(slot));
    if (place.bestLevel) place.bestLevel->setString(std::to_string(friendInSlot.score));
    if (!place.picture) continue;
    // Shown again and again while the map is up: each time from the scene file's look.
    Sprite* picture = place.picture;
    picture->setSpriteFrame(place.placeholder);
    picture->setScale(place.scale);
    picture->setPositionY(place.y);

    const std::string file = friendPictureFile(slot);
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(file, ignored)) continue;
    // A file that is not a picture (a failed download saved as is) keeps the placeholder.
    auto texture = Texture::loadFile(file);
    if (!texture) continue;
    // Scaled for the network's large profile picture; a larger one is fitted to the slot, so
    // it never covers the top bar.
    const Size slotSize = picture->getContentSize();
    picture->setSpriteFrame(wholePicture(texture));
    const Size size = picture->getContentSize();
    float scale = friendPictureScale;
    const float longest = std::max(size.width, size.height);
    const float room = std::max(slotSize.width, slotSize.height) * picture->getScale();
    if (longest * scale > room && longest > 0 && room > 0) scale = room / longest;
    picture->setScale(scale);
    picture->setPositionY(place.y - friendPictureDrop);
  }
}

void WorldMapScene::goToMainMenu() {
  Director::shared().replaceScene(MainMenuScene::createScene(), screens::fadeSeconds);
}

void WorldMapScene::onBack() {
  if (shownPanel) {
    closePanel(shownPanel);
    return;
  }
  goToMainMenu();
}
