/*
 * Builds the main menu from its scene file and turns touches on it into paging, scene changes or
 * sliding panels. createScene attaches the layer, and initOptions binds the nodes before it wires
 * anything, since the wiring uses the bound pointers unchecked. Both panels go through showPopup,
 * which keeps the two shown flags; the back key, the key focus and the pausing of the buttons
 * behind a panel all follow from those flags. A world button stores the world number and the
 * random flag before the map opens or a level is drawn.
 */
#include "MainMenuScene.h"

#include <algorithm>
#include <iterator>

#include "AchievementsScene.h"
#include "CookieType.h"
#include "GameHelper.h"
#include "GameScene.h"
#include "GameServices.h"
#include "NodeBinder.h"
#include "PlayerStats.h"
#include "RateMyApp.h"
#include "ScreenKit.h"
#include "SettingsScene.h"
#include "WorldMapScene.h"
#include "Worlds.h"
#include "engine/Action.h"
#include "engine/Dialog.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/SettingsStore.h"

using namespace engine;

namespace {

constexpr const char* textFont = "res/CarterOne.ttf";
constexpr float missionTextWidth = 400;
constexpr float missionTextSize = 35;
constexpr float titleScale = 1.2f;

}  // namespace

// Gives a scene on every path, each with a back handler: the menu, or a message when the canvas or
// a needed node is missing.
std::shared_ptr<Scene> MainMenuScene::createScene() {
  // Without the menu there is nowhere to go back to: the back key asks to quit, as on the menu.
  auto quitFrom = [](std::weak_ptr<Scene> scene) { return [scene] { askToQuit(scene); }; };
  Node* canvas = nullptr;
  auto root = screens::loadScreen(sceneFile, canvas, nullptr);
  if (!canvas) {
    // The handler is stored in the scene it refers to, so it holds a weak pointer; a shared one
    // would keep the scene alive through itself.
    root->setBackHandler(quitFrom(root));
    return root;
  }
  auto layer = std::make_shared<MainMenuScene>();
  // initOptions searches for its nodes below canvas, so this must be set before it is called.
  layer->canvas = canvas;
  canvas->addChild(layer, 100);
  if (!layer->initOptions()) {
    auto message = screens::messageScene("The main menu could not be loaded.\n" + layer->loadError, nullptr);
    message->setBackHandler(quitFrom(message));
    return message;
  }
  // The handlers below hold a plain pointer, so the layer has to stay in the scene for as long as
  // they can run.
  MainMenuScene* menu = layer.get();
  root->setBackHandler([menu] { menu->onBack(); });
  // The keys start on a panel's OK while one is up, else on the first world.
  root->setFocusStart([menu]() -> Node* {
    if (menu->missionShown) return menu->buttonMissionOK;
    if (menu->tutorialShown) return menu->buttonTutorialOK;
    return menu->buttonWorlds[0];
  });
  return root;
}

bool MainMenuScene::initOptions() {
  setName("MainMenuScene");
  // The login and the event count come before the binding, so they also happen when the menu then
  // fails to load.
  GameServices::Login();
  RateMyApp::Instance()->incrementUserEvent();
  numberOfWorlds = 4;
  currentWorldPage = 1;

  // The title is looked up outside the binder: a scene file without it still gives a working menu.
  if (Node* title = GameHelper::findNodeQuietly(canvas, "title")) title->setScale(titleScale);
  if (!bindNodes()) return false;

  // There is no world before world 1.
  buttonBack->setOpacity(0);
  // The zero opacity set here is also what worldsMenuHasMovBy tests before it brings the button
  // back on page 2.
  buttonBack->setEnabled(false);
  wireMenu();

  for (Label* text : {popupMissionText1, popupMissionText2}) {
    text->setDimensions(missionTextWidth, 0);
    text->setFont(textFont, missionTextSize);
  }
  wireMissionPanel();

  // Despite its name, the stored flag is true once the player has asked not to see the tutorial;
  // unset, it reads false and the panel slides in.
  if (!SettingsStore::shared().getBool(PlayerStats::kTutorialShow, false)) showPopup(popupTutorialLayer, true);
  // The tutorial's pieces are one kind, drawn from the animations' generator: a visit to the
  // menu never changes the boards a seed deals.
  const int kind = Random::cosmetic().nextInt(1, CookieType::numberOfKinds);
  const std::string candyImage = "res/Sprites/" + CookieType(kind).highlightedSpriteName() + "@3x.png";
  for (const auto& child : popupTutorialLayer->getChildren()) {
    auto* candy = dynamic_cast<Sprite*>(child.get());
    if (candy && candy->getName() == "Candy") candy->setTexture(candyImage);
  }
  wireTutorial();
  refreshMenuTouches();
  return true;
}

// Goes through all the nodes without stopping at the first failure, so the log names each one that
// is missing or of the wrong type.
bool MainMenuScene::bindNodes() {
  NodeBinder bind(canvas, sceneFile);
  bind(popupMainMenu, "popupMainMenu");
  bind(buttonBack, "popupMainMenu/buttonBack");
  bind(buttonNext, "popupMainMenu/buttonNext");
  bind(buttonAchievements, "popupMainMenu/buttonAchievements");
  bind(buttonSettings, "popupMainMenu/buttonSettings");
  bind(worldsMenu, "worldsMenu");
  bind(buttonWorlds[0], "worldsMenu/buttonWorld01");
  bind(buttonWorlds[1], "worldsMenu/buttonWorld02");
  bind(buttonWorlds[2], "worldsMenu/buttonWorld03");
  bind(buttonWorlds[3], "worldsMenu/buttonWorld04");
  bind(popupMissionLayer, "popupMissionLayer");
  bind(popupMission, "popupMissionLayer/popupMission");
  // The path can start at popupMission although that node lies inside popupMissionLayer, because
  // each part of a path is looked up at any depth.
  bind(collectableCandyType, "popupMission/collectableCandyType");
  bind(collectableCandyType2, "popupMission/collectableCandyType2");
  bind(collectableCandyType3, "popupMission/collectableCandyType3");
  bind(popupMissionText1, "popupMission/popupMissionText1");
  bind(popupMissionText2, "popupMission/popupMissionText2");
  bind(missionTitle, "popupMission/missionTitle");
  bind(buttonMissionOK, "popupMission/buttonMissionOK");
  bind(buttonMissionCancle, "popupMission/buttonMissionCancle");
  bind(popupTutorialLayer, "popupTutorialLayer");
  bind(buttonTutorialOK, "popupTutorialLayer/buttonTutorialOK");
  bind(buttonTutorialNeverShowAgain, "popupTutorialLayer/buttonTutorialNeverShowAgain");
  // Copied out before the result is returned, because the binder ends with this method and the
  // list is wanted after a failure too.
  requiredNodes = bind.getBindings();
  loadError = bind.describe();
  return bind.ok();
}

void MainMenuScene::wireMenu() {
  auto pageOnTouchBegan = [this](Button* button, int delta) {
    button->addTouchEventListener([this, delta](Node*, TouchEventType type) {
      if (type == TouchEventType::BEGAN) pageWorlds(delta);
    });
  };
  pageOnTouchBegan(buttonBack, -1);
  pageOnTouchBegan(buttonNext, +1);

  screens::onTapped(buttonAchievements, [] {
    Director::shared().pushScene(AchievementsScene::createScene(), screens::fadeSeconds);
  });
  screens::onTapped(buttonSettings, [] {
    Director::shared().pushScene(SettingsScene::createScene(), screens::fadeSeconds);
  });

  // World 1 is never locked: leaving the random level behind happens as the finger comes down.
  buttonWorlds[0]->addTouchEventListener([](Node*, TouchEventType type) {
    if (type == TouchEventType::BEGAN) {
      PlayerStats::playButtonSoundOnNode();
      PlayerStats::saveRandomLevel(false);
      Worlds::Number = 1;
    } else if (type == TouchEventType::ENDED) {
      Director::shared().replaceScene(WorldMapScene::createScene(), screens::fadeSeconds);
    }
  });
  screens::onTapped(buttonWorlds[1], [this] { openWorld(2); });
  screens::onTapped(buttonWorlds[2], [this] { openWorld(3); });
  // World 4 has no lock to pass. The menu stays up, since goToRandomLevel opens the mission panel
  // instead of changing the scene.
  screens::onTapped(buttonWorlds[3], [this] {
    PlayerStats::saveRandomLevel(true);
    Worlds::Number = 4;
    goToRandomLevel();
  });
}

void MainMenuScene::wireMissionPanel() {
  // No level number is passed: fillMissionPanel stored the drawn one as the current level when it
  // filled the panel.
  screens::onTapped(buttonMissionOK, [] {
    Director::shared().replaceScene(GameScene::createScene(), screens::fadeSeconds);
  });
  // The drawn level stays the current one, and the random flag stays set, until another
  // button changes them.
  screens::onTapped(buttonMissionCancle, [this] { showPopup(popupMissionLayer, false); });
}

void MainMenuScene::wireTutorial() {
  buttonTutorialOK->setSwallowTouches(true);
  buttonTutorialNeverShowAgain->setSwallowTouches(true);
  screens::onTapped(buttonTutorialOK, [this] { showPopup(popupTutorialLayer, false); });
  // Stored as the finger comes down, so a finger that slides off still counts as asked.
  buttonTutorialNeverShowAgain->addTouchEventListener([this](Node*, TouchEventType type) {
    if (type == TouchEventType::BEGAN) {
      PlayerStats::playButtonSoundOnNode();
      SettingsStore::shared().setBool(PlayerStats::kTutorialShow, true);
    } else if (type == TouchEventType::ENDED) {
      showPopup(popupTutorialLayer, false);
    }
  });
}

void MainMenuScene::pageWorlds(int delta) {
  // A tap while the strip still moves would page it twice from one press's point of view.
  if (worldsMenu->getActionByTag(worldsMenuMoveTag)) return;
  PlayerStats::playButtonSoundOnNode();
  worldsMenuHasMovBy(delta);
  // The strip moves against the paging: +1 shifts it by -1000, bringing in the next card. Only the
  // page number is clamped, not this step; the buttons disabled at both ends keep the two in
  // agreement.
  auto move = MoveBy::create(screens::fadeSeconds, Vec2(-delta * worldPageWidth, 0));
  move->setTag(worldsMenuMoveTag);
  worldsMenu->runAction(move);
}

void MainMenuScene::worldsMenuHasMovBy(int delta) {
  currentWorldPage = std::clamp(currentWorldPage + delta, 1, numberOfWorlds);
  if (currentWorldPage == 1) {
    buttonBack->setEnabled(false);
    buttonBack->runAction(FadeTo::create(screens::fadeSeconds, 0));
  }
  if (currentWorldPage == 2 && buttonBack->getOpacity() == 0) {
    buttonBack->setEnabled(true);
    buttonBack->runAction(FadeTo::create(screens::fadeSeconds, 255));
  }
  // With four worlds, going from 4 to 3 finds the next button at opacity 0 and fades it in; going
  // from 2 to 3 finds it visible and leaves it alone.
  if (currentWorldPage == numberOfWorlds - 1 && buttonNext->getOpacity() == 0) {
    buttonNext->setEnabled(true);
    buttonNext->runAction(FadeTo::create(screens::fadeSeconds, 255));
  }
  if (currentWorldPage == numberOfWorlds) {
    buttonNext->setEnabled(false);
    buttonNext->runAction(FadeTo::create(screens::fadeSeconds, 0));
  }
}

// Takes 2 or 3; anything but 2 is measured against world 3. With level 36 as the highest unlocked,
// world 2 is refused, and with 37 it opens. A refusal returns before the random flag or the world
// number is touched.
void MainMenuScene::openWorld(int world) {
  const int firstLevel = world == 2 ? firstLevelOfWorld2 : firstLevelOfWorld3;
  if (PlayerStats::getHighestUnlockedLevel() < firstLevel) {
    showInsufficientLevelsWonActionSheet();
    return;
  }
  PlayerStats::saveRandomLevel(false);
  Worlds::Number = world;
  Director::shared().replaceScene(WorldMapScene::createScene(), screens::fadeSeconds);
}

void MainMenuScene::showInsufficientLevelsWonActionSheet() {
  Dialogs::shared().show({"World Locked",
                          "You have not enough Levels Won. You need to clear all the levels in the previous World to "
                          "unlock this one.",
                          {"OK"},
                          0,
                          nullptr});
}

void MainMenuScene::goToRandomLevel() {
  // This draw uses the shared generator, not the cosmetic one, so it advances the sequence that a
  // seed gives.
  const int drawn = Random::shared().nextInt(1, Worlds::numberOfLevels);
  log("MainMenuScene: random level %d", drawn);
  screens::MissionPanelStyle style;
  style.decorationsFromFiles = true;
  style.fullStopAfterCollectLine = true;
  // A level that is not valid still comes back as an object, and the panel's two lines then say
  // that it cannot be played and why.
  level = screens::fillMissionPanel({collectableCandyType, collectableCandyType2, collectableCandyType3,
                                     popupMissionText1, popupMissionText2, missionTitle},
                                    drawn, style);
  showPopup(popupMissionLayer, true);
  GameScene::prepareWhilePanelShows(this);
}

// The flags change as the slide starts, not when it ends: the menu's buttons answer again while a
// panel is still leaving, and a second back key then asks to quit.
void MainMenuScene::showPopup(Node* node, bool show) {
  screens::slidePanel(node, show);
  if (node == popupTutorialLayer) tutorialShown = show;
  if (node == popupMissionLayer) missionShown = show;
  refreshMenuTouches();
}

void MainMenuScene::refreshMenuTouches() {
  const bool panelUp = tutorialShown || missionShown;
  std::vector<Button*> behind = {buttonBack, buttonNext, buttonAchievements, buttonSettings};
  behind.insert(behind.end(), std::begin(buttonWorlds), std::end(buttonWorlds));
  // Pausing is kept apart from setEnabled, which belongs to the paging: resuming after a panel
  // must not bring back an arrow that was disabled at the first or last page.
  for (Button* button : behind) {
    if (panelUp) button->pause();
    else button->resume();
  }
}

// Esc, or the mouse's back button: the panel that is up closes; with none, the player is asked
// before the game ends.
void MainMenuScene::onBack() {
  if (missionShown) {
    showPopup(popupMissionLayer, false);
    return;
  }
  if (tutorialShown) {
    // Closes as OK does and stores nothing, so this alone does not stop the tutorial from coming
    // back.
    showPopup(popupTutorialLayer, false);
    return;
  }
  askToQuit(weak_from_this());
}

void MainMenuScene::askToQuit(std::weak_ptr<const void> owner) {
  Dialogs::shared().show({"Quit Nibblebox?", "Your progress is saved on this device.", {"Cancel", "Quit"}, quitDialogTag,
                          [](int, int button) {
                            // Buttons count from 0, so 1 is Quit; Cancel does nothing here.
                            if (button == 1) Director::shared().end();
                          }},
                         std::move(owner));
}
