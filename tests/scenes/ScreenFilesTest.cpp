// Every screen's scene file, as shipped, holds every node its screen binds, of the kind the
// screen uses it as, where the screen looks for it. The list of nodes is the screens' own: each
// screen is built and asked what its binder looked up, and the file is then read afresh and
// each of those nodes looked up again. A renamed or moved node in a layout would otherwise show
// up only as a dead button on one screen.

#include <algorithm>
#include <fstream>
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
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_NE(map, nullptr);
  int places = 0;
  for (const auto& section : map->getChildren()) {
    // Places sit two levels down, inside the scroll view's sections. Each child of a section
    // counts as a place, so any other node put there would change the total and fail the lookups
    // below.
    for (const auto& place : section->getChildren()) {
      ++places;
      SCOPED_TRACE("level place " + std::to_string(places));
      // The cast of a null pointer is null, so this fails both for a missing child and for one of
      // the wrong kind.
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
    // Stops at the first row without a holder, since the badge lookup goes through it; later rows
    // are then not inspected.
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(dynamic_cast<engine::Sprite*>(holder->getChildByName("achievementBadge")), nullptr);
    // The text is looked up on the row itself, while the badge is inside the holder.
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
  for (const ScreenFile& entry : screens) {
    SCOPED_TRACE(entry.file);
    logLines.clear();
    show(entry.build());
    const std::vector<NodeBinder::Binding> required = entry.bound(canvas());
    // A screen whose file lacks a node it binds refuses to come up, and its binder has said why.
    std::string refusal;
    for (const std::string& line : logLines)
      if (line.rfind("NodeBinder: ", 0) == 0 || line.rfind("screens: ", 0) == 0) refusal += "\n" + line;
    ASSERT_FALSE(required.empty()) << "the screen did not come up" << refusal;

    logLines.clear();
    auto root = engine::SceneReader::load(entry.file);
    ASSERT_NE(root, nullptr) << (logLines.empty() ? "" : logLines.back());
    engine::Node* canvasNode = root->getChildByName("Canvas");
    ASSERT_NE(canvasNode, nullptr);
    NodeBinder shipped(canvasNode, entry.file);
    for (const NodeBinder::Binding& node : required) {
      EXPECT_TRUE(shipped.check(node)) << shipped.getFaults().back();
    }
    if (entry.more) entry.more(canvasNode);
    // Every image a screen file names is in the asset root: a missing one would log a line.
    EXPECT_FALSE(loggedContaining("cannot load image")) << "a picture the file names is missing";
  }
}

namespace {

// Every word of the label on a line of its own fits the label's width: the label breaks lines
// between words only, so then no line of it runs past its box.
void expectEveryWordFits(engine::Label* label) {
  std::string word;
  const std::string text = label->getString() + "\n";
  for (char c : text) {
    if (c != ' ' && c != '\n') {
      word += c;
      continue;
    }
    if (!word.empty()) {
      const auto alone = engine::Label::create(word, label->getFontPath(), label->getFontSize());
      EXPECT_LE(alone->getContentSize().width, label->getWidth()) << "\"" << word << "\" runs off the screen";
    }
    word.clear();
  }
}

// The label whose text holds `part`, a line broken inside it or not.
engine::Label* labelSaying(engine::Node* node, const std::string& part) {
  if (auto* label = dynamic_cast<engine::Label*>(node)) {
    std::string text = label->getString();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    if (text.find(part) != std::string::npos) return label;
  }
  for (const auto& child : node->getChildren()) {
    if (engine::Label* found = labelSaying(child.get(), part)) return found;
  }
  return nullptr;
}

}  // namespace

// A screen whose scene file is missing or broken says so, inside the screen, and the back key
// leads out of it the way it leads out of that screen.
TEST_F(ScreenTest, AMissingOrBrokenSceneFileSaysSoInsideTheScreenAndTheBackKeyLeavesIt) {
  struct Case {
    const char* file;
    std::string text;  // empty: no file at all
    std::function<std::shared_ptr<engine::Scene>()> create;
    const char* reached;  // the layer the back key leads to; empty: the quit question
  };
  const Case cases[] = {
      {"LoginScene.scenepack", "", [] { return LoginScene::createScene(); }, "MainMenuScene"},
      {"LoginScene.scenepack", "{\"format\": \"nibblebox-scene\"", [] { return LoginScene::createScene(); },
       "MainMenuScene"},
      {"MainMenuScene.scenepack", "", [] { return MainMenuScene::createScene(); }, ""},
      {"GameScene.scenepack", "{\"nodes\": [", [] { return GameScene::createScene(1); }, "MainMenuScene"},
      {"WorldMapScene.scenepack", "", [] { return WorldMapScene::createScene(); }, "MainMenuScene"},
  };
  freshInstall();
  const fs::path creator = assets / "creator";
  fs::remove(creator);
  fs::create_directories(creator);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.text.empty() ? " missing" : " broken"));
    for (const auto& entry : fs::directory_iterator(creator)) fs::remove(entry.path());
    for (const auto& entry : fs::directory_iterator(fs::path(NIBBLEBOX_BUILT_ASSETS) / "creator")) {
      if (entry.path().filename() != c.file) fs::create_symlink(entry.path(), creator / entry.path().filename());
    }
    if (!c.text.empty()) std::ofstream(creator / c.file) << c.text;
    engine::Dialogs::shared().clearHistory();
    show(c.create());

    engine::Label* message = labelSaying(running(), c.file);
    ASSERT_NE(message, nullptr) << "the message names the file";
    EXPECT_GT(message->getWidth(), 0);
    EXPECT_GE(message->convertToWorldSpace({0, 0}).x, 0);
    EXPECT_LE(message->convertToWorldSpace({message->getContentSize().width, 0}).x, 1080);
    expectEveryWordFits(message);
    EXPECT_EQ(message->getString().find(directory), std::string::npos) << message->getString();

    ASSERT_TRUE(backend.pressBack()) << "the back key is taken";
    backend.advance(0.6);
    if (std::string(c.reached).empty()) {
      ASSERT_TRUE(engine::Dialogs::shared().isShowing());
      EXPECT_EQ(engine::Dialogs::shared().history().back().title, "Quit Nibblebox?");
      engine::Dialogs::shared().answer(0);
    } else {
      EXPECT_NE(find(c.reached), nullptr) << "the back key leads to " << c.reached;
    }
  }
}
