#pragma once
// The main menu: a strip of four world cards paged one world at a time, worlds 1 to 3 opening
// their map once the world before has been cleared, world 4 a mission panel for a level drawn
// at random; the achievements and settings screens pushed over it; and the tutorial panel that
// slides in at every visit until the player asks never to see it again.

#include <memory>
#include <string>
#include <vector>

#include "Level.h"
#include "NodeBinder.h"
#include "engine/Button.h"
#include "engine/Label.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"

class MainMenuScene : public engine::Layer {
 public:
  static constexpr const char* sceneFile = "creator/MainMenuScene.scenepack";
  // The strip's move carries this tag; paging taps wait until it is done.
  static constexpr int worldsMenuMoveTag = 1;
  // The world cards stand this far apart on the strip (design units).
  static constexpr float worldPageWidth = 1000;
  // Clearing a world unlocks the first level of the next: levels 37 and 73.
  static constexpr int firstLevelOfWorld2 = 37;
  static constexpr int firstLevelOfWorld3 = 73;
  // The dialog Esc opens on the menu; Cancel is its first button, Quit its second.
  static constexpr int quitDialogTag = 5100;

  static std::shared_ptr<engine::Scene> createScene();
  // Asks whether to quit the game (Cancel, Quit), for as long as `owner` lives.
  static void askToQuit(std::weak_ptr<const void> owner);

  // Finds the named nodes, wires the buttons and slides the tutorial in; false (and a message
  // instead of the menu) when the scene file lacks a node the menu needs.
  bool initOptions();
  // Moves the page shown by delta (-1 or +1) and shows or hides the paging buttons.
  void worldsMenuHasMovBy(int delta);
  // Slides a panel to the middle of the screen, or up and out of view.
  void showPopup(engine::Node* node, bool show);
  // Draws a level from all 108 and announces it on the mission panel.
  void goToRandomLevel();
  // Tells the player that a world stays locked until the previous one is cleared.
  void showInsufficientLevelsWonActionSheet();

  int getCurrentWorldPage() const { return currentWorldPage; }
  bool isTutorialShown() const { return tutorialShown; }
  bool isMissionShown() const { return missionShown; }

  // The nodes this screen binds from its scene file, as its last build asked for them.
  const std::vector<NodeBinder::Binding>& getRequiredNodes() const { return requiredNodes; }

 private:
  bool bindNodes();
  void wireMenu();
  void wireMissionPanel();
  void wireTutorial();
  void pageWorlds(int delta);
  void openWorld(int world);
  void refreshMenuTouches();
  void onBack();

  std::shared_ptr<Level> level;  // for the random level's goals; empty until one is drawn
  engine::Sprite* collectableCandyType = nullptr;
  engine::Sprite* collectableCandyType2 = nullptr;
  engine::Sprite* collectableCandyType3 = nullptr;
  engine::Label* popupMissionText1 = nullptr;
  engine::Label* popupMissionText2 = nullptr;
  engine::Label* missionTitle = nullptr;
  engine::Button* buttonBack = nullptr;
  engine::Button* buttonNext = nullptr;
  engine::Node* worldsMenu = nullptr;
  int numberOfWorlds = 4;
  int currentWorldPage = 1;  // 1 .. numberOfWorlds
  engine::Node* popupTutorialLayer = nullptr;
  engine::Node* popupMissionLayer = nullptr;
  engine::Node* popupMission = nullptr;
  engine::Node* popupMainMenu = nullptr;

  engine::Node* canvas = nullptr;
  std::string loadError;  // the first node the scene file lacks, when it lacks one
  engine::Button* buttonAchievements = nullptr;
  engine::Button* buttonSettings = nullptr;
  engine::Button* buttonWorlds[4] = {};
  engine::Button* buttonMissionOK = nullptr;
  engine::Button* buttonMissionCancle = nullptr;
  engine::Button* buttonTutorialOK = nullptr;
  engine::Button* buttonTutorialNeverShowAgain = nullptr;
  // A panel that is up takes every touch: the menu's buttons behind it wait until it is gone.
  bool tutorialShown = false;
  bool missionShown = false;
  std::vector<NodeBinder::Binding> requiredNodes;
};
