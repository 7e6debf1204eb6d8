// Every screen's scene file, as shipped, holds every node its screen binds, of the kind the
// screen uses it as, where the screen looks for it. The list of nodes is the screens' own: each
// screen is built and asked what its binder looked up, and the file is then read afresh and
// each of those nodes looked up again. A renamed or moved node in a layout would otherwise show
// up only as a dead button on one screen.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AchievementsScene.h"
#include "GameScene.h"
#include "LoginScene.h"
#include "MainMenuScene.h"
#include "NodeBinder.h"
#include "ScreenFixture.h"
#include "SettingsScene.h"
#include "WorldMapScene.h"
#include "engine/SceneReader.h"
#include "engine/ScrollView.h"
#include "engine/Sprite.h"

namespace {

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

// The world map's friends are three numbered places, looked up one by one as friends come.
void expectFriendPlaces(engine::Node* canvas) {
  engine::Node* topPanel = GameHelper::findNodeQuietly(canvas, "TopPanel");
  ASSERT_NE(topPanel, nullptr);
  for (int place = 1; place <= 3; ++place) {
    SCOPED_TRACE("friend place " + std::to_string(place));
    const std::string number = std::to_string(place);
    EXPECT_NE(dynamic_cast<engine::Sprite*>(GameHelper::findNodeQuietly(topPanel, "facebookUser" + number)), nullptr);
    EXPECT_NE(dynamic_cast<engine::Label*>(GameHelper::findNodeQuietly(topPanel, "facebookFriendBestLevel" + number)), nullptr);
  }
}

// The screen's layer on the running scene's canvas.
template <typename Screen>
Screen* layerOf(engine::Node* canvas) {
  if (!canvas) return nullptr;
  for (const auto& child : canvas->getChildren())
    if (auto* screen = dynamic_cast<Screen*>(child.get())) return screen;
  return nullptr;
}

struct ScreenFile {
  std::string file;
  std::function<std::shared_ptr<engine::Scene>()> build;
  // What the built screen bound; empty when its layer is not on the canvas.
  std::function<std::vector<NodeBinder::Binding>(engine::Node* canvas)> bound;
  // Checks of a screen's repeated parts (level places, achievement rows, friends).
  std::function<void(engine::Node* canvas)> more;
};

template <typename Screen>
ScreenFile screen(std::function<void(engine::Node*)> more = nullptr) {
  return {Screen::sceneFile, [] { return Screen::createScene(); },
          [](engine::Node* canvas) {
            Screen* layer = layerOf<Screen>(canvas);
            return layer ? layer->getRequiredNodes() : std::vector<NodeBinder::Binding>{};
          },
          std::move(more)};
}

}  // namespace

TEST_F(ScreenTest, EveryScreenFileHoldsTheNodesItsScreenBinds) {
  freshInstall();
  const std::vector<ScreenFile> screens = {
      screen<LoginScene>(),
      screen<MainMenuScene>(),
      screen<WorldMapScene>([](engine::Node* canvas) {
        expectLevelPlaces(canvas);
        expectFriendPlaces(canvas);
      }),
      screen<AchievementsScene>(expectAchievementRows),
      screen<SettingsScene>(),
      screen<GameScene>(),
  };
  for (const ScreenFile& screen : screens) {
    SCOPED_TRACE(screen.file);
    logLines.clear();
    show(screen.build());
    const std::vector<NodeBinder::Binding> required = screen.bound(canvas());
    // A screen whose file lacks a node it binds refuses to come up, and its binder has said why.
    std::string refusal;
    for (const std::string& line : logLines)
      if (line.rfind("NodeBinder: ", 0) == 0 || line.rfind("screens: ", 0) == 0) refusal += "\n" + line;
    ASSERT_FALSE(required.empty()) << "the screen did not come up" << refusal;

    logLines.clear();
    auto root = engine::SceneReader::load(screen.file);
    ASSERT_NE(root, nullptr) << (logLines.empty() ? "" : logLines.back());
    engine::Node* canvasNode = root->getChildByName("Canvas");
    ASSERT_NE(canvasNode, nullptr);
    NodeBinder shipped(canvasNode, screen.file);
    for (const NodeBinder::Binding& node : required) {
      EXPECT_TRUE(shipped.check(node)) << shipped.getFaults().back();
    }
    if (screen.more) screen.more(canvasNode);
    // Every image a screen file names is in the asset root: a missing one would log a line.
    EXPECT_FALSE(loggedContaining("cannot load image")) << "a picture the file names is missing";
  }
}
