// Every screen's scene file, as shipped, holds every node its screen looks up, of the kind the
// screen uses it as, where the screen looks for it. A renamed or moved node in a layout would
// otherwise show up only as a dead button on one screen.

#include <functional>
#include <string>
#include <vector>

#include "ScreenFixture.h"
#include "engine/SceneReader.h"
#include "engine/ScrollView.h"
#include "engine/Sprite.h"

namespace {

enum class Kind { Any, Button, Sprite, Label, ScrollView };

bool isKind(engine::Node* node, Kind kind) {
  switch (kind) {
    case Kind::Any: return true;
    case Kind::Button: return dynamic_cast<engine::Button*>(node) != nullptr;
    case Kind::Sprite: return dynamic_cast<engine::Sprite*>(node) != nullptr;
    case Kind::Label: return dynamic_cast<engine::Label*>(node) != nullptr;
    case Kind::ScrollView: return dynamic_cast<engine::ScrollView*>(node) != nullptr;
  }
  return false;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Any: return "node";
    case Kind::Button: return "button";
    case Kind::Sprite: return "image";
    case Kind::Label: return "label";
    case Kind::ScrollView: return "scroll view";
  }
  return "?";
}

// A path from "Canvas": "a>b" is b a direct child of a, "a/b" is b anywhere below a, "/b" is b
// anywhere below the canvas.
engine::Node* follow(engine::Node* canvas, const std::string& path) {
  engine::Node* node = canvas;
  const bool anywhere = !path.empty() && path[0] == '/';
  size_t start = anywhere ? 1 : 0;
  char link = anywhere ? '/' : '>';
  while (node) {
    const size_t next = path.find_first_of(">/", start);
    const std::string name = path.substr(start, next == std::string::npos ? std::string::npos : next - start);
    node = link == '>' ? node->getChildByName(name) : GameHelper::findNodeQuietly(node, name);
    if (next == std::string::npos) break;
    link = path[next];
    start = next + 1;
  }
  return node;
}

struct Expected {
  std::string path;
  Kind kind;
};

struct ScreenFile {
  std::string file;
  std::vector<Expected> nodes;
  // Checks of a screen's repeated parts (level places, achievement rows).
  std::function<void(engine::Node* canvas)> more;
};

std::vector<Expected> numbered(const std::string& prefix, const std::string& name, int from, int to, Kind kind) {
  std::vector<Expected> out;
  for (int i = from; i <= to; ++i) out.push_back({prefix + name + std::to_string(i), kind});
  return out;
}

std::vector<Expected> join(std::vector<std::vector<Expected>> parts) {
  std::vector<Expected> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

void expectLevelPlaces(engine::Node* canvas) {
  auto* map = dynamic_cast<engine::ScrollView*>(canvas->getChildByName("New ScrollView"));
  ASSERT_NE(map, nullptr);
  int places = 0;
  for (const auto& section : map->getChildren()) {
    for (const auto& place : section->getChildren()) {
      ++places;
      SCOPED_TRACE("level place " + std::to_string(places));
      EXPECT_NE(dynamic_cast<engine::Button*>(place->getChildByName("button")), nullptr);
      EXPECT_NE(dynamic_cast<engine::Sprite*>(place->getChildByName("stars")), nullptr);
      EXPECT_NE(dynamic_cast<engine::Sprite*>(place->getChildByName("buttonLock")), nullptr);
    }
  }
  EXPECT_EQ(places, 36) << "a world holds 36 levels";
}

void expectAchievementRows(engine::Node* canvas) {
  engine::Node* list = canvas->getChildByName("acheivementsScrollLayer");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getChildren().size(), 30u) << "one row per achievement";
  int row = 0;
  for (const auto& child : list->getChildren()) {
    SCOPED_TRACE("achievement row " + std::to_string(++row));
    engine::Node* holder = child->getChildByName("achievementBackground");
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(dynamic_cast<engine::Sprite*>(holder->getChildByName("achievementBadge")), nullptr);
    EXPECT_NE(dynamic_cast<engine::Label*>(child->getChildByName("achievementTextLine1")), nullptr);
  }
}

const std::vector<ScreenFile>& screenFiles() {
  static const std::vector<ScreenFile> files = {
      {"creator/LoginScene.scenepack",
       {{"buttonFacebookLogInOut", Kind::Button}, {"buttonSkip", Kind::Button}},
       nullptr},
      {"creator/MainMenuScene.scenepack",
       join({{{"popupMainMenu", Kind::Any},
              {"popupMainMenu>buttonBack", Kind::Button},
              {"popupMainMenu>buttonNext", Kind::Button},
              {"popupMainMenu>buttonAchievements", Kind::Button},
              {"popupMainMenu>buttonSettings", Kind::Button},
              {"worldsMenu", Kind::Any},
              {"popupMissionLayer>popupMission", Kind::Any},
              {"popupMissionLayer>popupMission>collectableCandyType", Kind::Sprite},
              {"popupMissionLayer>popupMission>collectableCandyType2", Kind::Sprite},
              {"popupMissionLayer>popupMission>collectableCandyType3", Kind::Sprite},
              {"popupMissionLayer>popupMission>popupMissionText1", Kind::Label},
              {"popupMissionLayer>popupMission>popupMissionText2", Kind::Label},
              {"popupMissionLayer>popupMission>buttonMissionOK", Kind::Button},
              {"popupMissionLayer>popupMission>buttonMissionCancle", Kind::Button},
              {"popupTutorialLayer>buttonTutorialOK", Kind::Button},
              {"popupTutorialLayer>buttonTutorialNeverShowAgain", Kind::Button}},
             numbered("worldsMenu>", "buttonWorld0", 1, 4, Kind::Button)}),
       nullptr},
      {"creator/WorldMapScene.scenepack",
       join({{{"New ScrollView", Kind::ScrollView},
              {"popupMissionLayer>collectableCandyType", Kind::Sprite},
              {"popupMissionLayer>collectableCandyType2", Kind::Sprite},
              {"popupMissionLayer>collectableCandyType3", Kind::Sprite},
              {"popupMissionLayer>popupMissionTextLine1", Kind::Label},
              {"popupMissionLayer>popupMissionTextLine2", Kind::Label},
              {"popupMissionLayer>buttonMissionOK", Kind::Button},
              {"popupMissionLayer>buttonMissionCancle", Kind::Button},
              {"popupLevelUnlock>buttonOK", Kind::Button},
              {"TopPanel>buttonBack", Kind::Button},
              {"inviteButton>buttonFacebookLogInOut", Kind::Button},
              {"inviteButton>stateLabel", Kind::Label}},
             numbered("TopPanel/", "facebookUser", 1, 3, Kind::Sprite),
             numbered("TopPanel/", "facebookFriendBestLevel", 1, 3, Kind::Label)}),
       expectLevelPlaces},
      {"creator/AchievementsScene.scenepack",
       {{"TopPanel>buttonBack", Kind::Button}, {"acheivementsScrollLayer", Kind::Any}},
       expectAchievementRows},
      {"creator/SettingsScene.scenepack",
       {{"TopPanel>buttonBack", Kind::Button},
        {"buttonFacebookLogInOut", Kind::Button},
        {"/buttonGameCenter", Kind::Button},
        {"/buttonRate", Kind::Button},
        {"/buttonMoreGames", Kind::Button},
        {"/buttonSoundOnOff", Kind::Button},
        {"/buttonFastTurns", Kind::Button},
        {"/buttonReducedMotion", Kind::Button}},
       nullptr},
      {"creator/GameScene.scenepack",
       join({{{"CountdownIndicator", Kind::Any},
              {"popupMissionLayer/buttonMissionOK", Kind::Button},
              {"popupMissionLayer/buttonMissionCancle", Kind::Button},
              {"popupPauseLayer/popupPauseText", Kind::Label},
              {"popupPauseLayer/buttonPauseGet", Kind::Button},
              {"popupPauseLayer/buttonPauseResumePlay", Kind::Button},
              {"popupPauseLayer/buttonPauseGoToMainMenu", Kind::Button},
              {"popupGameOverLayer/buttonGameOverPlayNextOrRetry", Kind::Button},
              {"popupGameOverLayer/buttonGameOverShare", Kind::Button},
              {"TopPanel/countdownLabel", Kind::Label},
              {"TopPanel/scoreAndTargetLabel", Kind::Label},
              {"TopPanel/buttonShuffle", Kind::Button},
              {"TopPanel/buttonPause", Kind::Button},
              {"/starsLabel", Kind::Label}},
             numbered("popupGameOverLayer/", "star", 1, 3, Kind::Any)}),
       nullptr},
  };
  return files;
}

}  // namespace

TEST_F(ScreenTest, EveryScreenFileHoldsTheNodesItsScreenLooksUp) {
  for (const ScreenFile& screen : screenFiles()) {
    SCOPED_TRACE(screen.file);
    logLines.clear();
    auto root = engine::SceneReader::load(screen.file);
    ASSERT_NE(root, nullptr) << (logLines.empty() ? "" : logLines.back());
    engine::Node* canvasNode = root->getChildByName("Canvas");
    ASSERT_NE(canvasNode, nullptr);
    for (const Expected& expected : screen.nodes) {
      SCOPED_TRACE(expected.path);
      engine::Node* node = follow(canvasNode, expected.path);
      ASSERT_NE(node, nullptr) << "missing";
      EXPECT_TRUE(isKind(node, expected.kind)) << "not a " << kindName(expected.kind);
    }
    if (screen.more) screen.more(canvasNode);
    // Every image a screen file names is in the asset root: a missing one would log a line.
    EXPECT_FALSE(loggedContaining("cannot load image")) << "a picture the file names is missing";
  }
}
