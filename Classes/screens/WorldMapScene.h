#pragma once
// The map of one world: its 36 levels along a winding road that scrolls, each with its number,
// stars and lock; the mission panel of an unlocked level (play it from there) and the panel
// that says a level is still locked; a top bar with the way back to the main menu and the
// three best friends who play; and the button that logs in with Facebook or invites friends.

#include <memory>
#include <string>
#include <vector>

#include "Level.h"
#include "NodeBinder.h"
#include "engine/Button.h"
#include "engine/EventDispatcher.h"
#include "engine/Label.h"
#include "engine/Scene.h"
#include "engine/ScrollView.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"

class WorldMapScene : public engine::Layer {
 public:
  static constexpr const char* sceneFile = "creator/WorldMapScene.scenepack";
  // The map's own layer, by which the login's answer tells that the map is still on screen.
  static constexpr const char* layerName = "WorldMapMenu";
  static constexpr int layerZOrder = 100;
  static constexpr int numberOfMaps = 3;  // world 4 is the random level: it has no map
  static constexpr int inviteDialogTag = 100;
  static constexpr float playFadeSeconds = 0.4f;
  static constexpr float waitingStepSeconds = 0.3f;
  static constexpr float rebuildDelaySeconds = 0.1f;
  static constexpr int friendSlots = 3;
  static constexpr float friendPictureScale = 0.6f;
  static constexpr float friendPictureDrop = 3;  // design units

  // The map of `Worlds::Number`; a world without a map (the random level's 4, or any other
  // number outside 1 to 3) gets the main menu, from which every world is chosen.
  static std::shared_ptr<engine::Scene> createScene();
  ~WorldMapScene() override;

  // Where the friends' view saves the picture of the friend in slot 1 to 3.
  static std::string friendPictureFile(int slot);

  // Looks up the nodes, creates the level buttons and wires the buttons; false (and a
  // message instead of the map) when the scene file lacks a node the map needs.
  bool initOptions();
  // What the scene file lacks, when initOptions failed.
  const std::string& getLoadError() const { return loadError; }
  void onTouchLevelButton(engine::Node* sender, engine::TouchEventType type);
  // Fills the mission panel with the goals of level n and slides it in.
  void showPopup(int levelNumber);
  void switchFacebookButtonState();
  // Shows the friends the progress store holds, in their slots; again whenever they change
  // while the map is on screen. A slot without a picture keeps the scene file's look.
  void handleFriends();

  // What the Facebook button does when a finger comes down on it, logged in or out.
  void inviteFriends();
  void logIn();
  // The login's answer: back to the idle button, or the map built anew with what the login
  // brought (only while a world map is still the running screen).
  void loginFinished(bool success);
  // Esc, or the mouse's back button: out of the panel on screen, else to the main menu.
  void onBack();
  // The map built anew, to show what a login or a resumed session brought, unless the player
  // has left it by then.
  static void rebuildIfStillShown();


  // What tests look at.
  engine::Node* getShownPanel() const { return shownPanel; }
  const std::shared_ptr<Level>& getLevel() const { return level; }

  // The nodes this screen binds from its scene file, as its last build asked for them.
  const std::vector<NodeBinder::Binding>& getRequiredNodes() const { return requiredNodes; }

 private:
  bool bindNodes();
  void wireButtons();
  void createLevelButtons();
  void showPanel(engine::Node* panel);
  void closePanel(engine::Node* panel);
  static void goToMainMenu();
  void bindFriendSlots();

  engine::ScrollView* scrollView = nullptr;  // "New ScrollView"
  engine::Node* popupMissionLayer = nullptr;
  engine::Node* popupLevelUnlock = nullptr;
  engine::Node* topPanel = nullptr;
  engine::Sprite* collectableCandyType = nullptr;
  engine::Sprite* collectableCandyType2 = nullptr;
  engine::Sprite* collectableCandyType3 = nullptr;
  engine::Label* popupMissionTextLine1 = nullptr;
  engine::Label* popupMissionTextLine2 = nullptr;
  engine::Label* missionTitle = nullptr;
  std::shared_ptr<Level> level;  // for the mission panel's goals; empty until a panel is shown
  std::vector<std::shared_ptr<engine::Texture>> playImages;  // see GameScene::imagesItShows

  engine::Node* canvas = nullptr;
  engine::Button* buttonBack = nullptr;
  engine::Button* buttonFacebookLogInOut = nullptr;
  engine::Label* stateLabel = nullptr;
  engine::Button* buttonOK = nullptr;
  engine::Button* buttonMissionOK = nullptr;
  engine::Button* buttonMissionCancle = nullptr;
  engine::Node* shownPanel = nullptr;  // the panel slid in, or null while the map takes touches
  engine::Node* furthestPlace = nullptr;  // the place of the highest level open on this map; may be null

  // One friend's place in the top bar, with the look the scene file gave it.
  struct FriendSlot {
    engine::Sprite* picture = nullptr;  // may be null
    engine::Label* bestLevel = nullptr;  // may be null
    std::shared_ptr<engine::SpriteFrame> placeholder;
    float scale = 1;
    float y = 0;
  };
  std::vector<FriendSlot> friendSlotNodes;  // slot 1 first
  engine::ListenerId friendsListener = 0;
  std::string loadError;
  std::vector<NodeBinder::Binding> requiredNodes;
};
