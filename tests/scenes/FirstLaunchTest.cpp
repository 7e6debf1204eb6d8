// A first launch walked end to end as a new player would, with touches through the director
// on the fixed clock: the splash, the login screen skipped, the main menu and its tutorial put
// away for good (which a restart remembers), world 1, level 1's mission panel, the level played
// to a win, and back on the map with the stars earned and the next level open.

#include <cmath>
#include <memory>

#include "AppDelegate.h"
#include "ButtonLevel.h"
#include "GameScene.h"
#include "LaunchScene.h"
#include "LoginScene.h"
#include "MainMenuScene.h"
#include "ScreenFixture.h"
#include "SwapChooser.h"
#include "WorldMapScene.h"
#include "engine/ScrollView.h"

namespace {

// The seed of this walk: the chooser wins level 1 on it. A player who scans for matches does
// not win every deal of level 1, so a change to level 1 or to how boards are dealt may need
// another seed (the failure says so).
constexpr unsigned long long walkSeed = 15;

}  // namespace

class FirstLaunchTest : public ScreenTest {
 protected:
  // One run of the program up to its first scene.
  void startTheGame() {
    engine::Director::shared().reset();
    app = std::make_unique<AppDelegate>(StartOptions{});
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    backend.stepFrames(1);
  }

  template <typename Screen>
  Screen* screenUnderCanvas() const {
    if (auto* itself = dynamic_cast<Screen*>(canvas())) return itself;
    for (const auto& child : canvas() ? canvas()->getChildren() : std::vector<engine::Node::Ptr>{}) {
      if (auto* screen = dynamic_cast<Screen*>(child.get())) return screen;
    }
    return nullptr;
  }

  // The panel is in the middle of the screen (slid in), or out of view above it.
  static bool slidIn(const engine::Node* panel) { return panel && std::abs(panel->getPositionY() - 960) < 1; }

  // The k-th level place of the map (1 for the lowest), as the map numbers them.
  ButtonLevel* levelButton(int k) const {
    auto* map = dynamic_cast<engine::ScrollView*>(find("New ScrollView"));
    if (!map) return nullptr;
    int seen = 0;
    for (const auto& section : map->getChildren()) {
      for (const auto& place : section->getChildren()) {
        if (++seen == k) return dynamic_cast<ButtonLevel*>(place->getChildByName(ButtonLevel::nodeName));
      }
    }
    return nullptr;
  }

  // Plays the running level with the swap chooser through touches until it ends.
  void playToTheEnd(GameScene* game) {
    for (int frame = 0; frame < 60 * 600 && !game->getIsGameOver(); ++frame) {
      if (game->acceptsBoardInput() && !game->getLevel()->getPossibleSwaps().empty()) {
        const Swap& swap = SwapChooser::bestSwap(*game->getLevel());
        engine::Node* layer = game->getCookiesLayer();
        const engine::Vec2 from = layer->convertToWorldSpace(game->pointForColumn(swap.cookieA->getCol(), swap.cookieA->getRow()));
        const engine::Vec2 to = layer->convertToWorldSpace(game->pointForColumn(swap.cookieB->getCol(), swap.cookieB->getRow()));
        backend.touchDown(3, from);
        backend.stepFrames(1);
        backend.touchMove(3, to);
        backend.stepFrames(1);
        backend.touchUp(3, to);
      }
      backend.stepFrames(1);
    }
  }

  // The login screen's skip: the screen goes as the finger comes down, before it is lifted.
  void skip() {
    engine::Node* button = find("buttonSkip");
    ASSERT_NE(button, nullptr);
    const engine::Vec2 at = centreOf(button);
    backend.touchDown(0, at);
    backend.advance(0.6);
    backend.touchUp(0, at);
    backend.stepFrames(1);
  }

  std::unique_ptr<AppDelegate> app;
};

TEST_F(FirstLaunchTest, FromTheSplashToAWonFirstLevelAndBackOnTheMap) {
  engine::Random::shared().seed(walkSeed);
  ASSERT_TRUE(PlayerStats::getFirstTimeInitData()) << "a fresh data directory";
  startTheGame();
  EXPECT_FALSE(PlayerStats::getFirstTimeInitData());
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 1);

  // The splash for a second, then 1.5 s more: the login screen, with no fade.
  ASSERT_NE(screenUnderCanvas<LaunchScene>(), nullptr);
  backend.advance(2.4);
  EXPECT_NE(screenUnderCanvas<LaunchScene>(), nullptr);
  EXPECT_TRUE(loggedContaining("Not Login Facebook!"));
  backend.advance(0.2);
  ASSERT_NE(screenUnderCanvas<LoginScene>(), nullptr) << "the login screen 2.5 s after the start";

  // Skip leaves as the finger comes down.
  skip();
  ASSERT_NE(screenUnderCanvas<MainMenuScene>(), nullptr);
  backend.advance(0.4);
  EXPECT_TRUE(slidIn(find("popupTutorialLayer"))) << "the tutorial greets a new player";
  tap("buttonTutorialNeverShowAgain");
  backend.advance(0.4);
  EXPECT_FALSE(slidIn(find("popupTutorialLayer")));

  // A restart: the tutorial stays away.
  resetServices();
  ASSERT_TRUE(backend.open({}));
  engine::setCurrentBackend(&backend);
  engine::Audio::install(&backend.recorder);
  engine::Random::shared().seed(walkSeed);
  startTheGame();
  backend.advance(2.6);
  ASSERT_NE(screenUnderCanvas<LoginScene>(), nullptr);
  skip();
  ASSERT_NE(screenUnderCanvas<MainMenuScene>(), nullptr);
  backend.advance(0.4);
  EXPECT_FALSE(slidIn(find("popupTutorialLayer"))) << "never show again is kept across runs";

  // World 1, level 1's mission panel.
  tap("buttonWorld01");
  backend.advance(0.4);
  ASSERT_NE(screenUnderCanvas<WorldMapScene>(), nullptr);
  EXPECT_EQ(Worlds::Number, 1);
  ButtonLevel* first = levelButton(1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isUnlocked());
  EXPECT_FALSE(levelButton(2)->isUnlocked());
  tap(first->getButton());
  backend.advance(0.4);
  EXPECT_TRUE(slidIn(find("popupMissionLayer")));
  // Level 1 has nothing to collect: the score line alone, moved up.
  EXPECT_EQ(text("popupMissionTextLine1"), "Earn a minimum of 110 points.");
  EXPECT_EQ(text("popupMissionTextLine2"), "");
  snapshot("flow-world-map-mission");

  // OK: the level, played to a win.
  tap("buttonMissionOK");
  backend.advance(1.5);
  auto* game = screenUnderCanvas<GameScene>();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->getPlayedLevel(), 1);
  playToTheEnd(game);
  ASSERT_TRUE(game->getIsGameOver());
  ASSERT_GT(game->getStarsAchieved(), 0) << "the chooser did not win level 1 on this seed, try another (score "
                                         << game->getScore() << ")";
  const int stars = game->getStarsAchieved();
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 2);
  backend.advance(1.5);
  auto* next = dynamic_cast<engine::Button*>(
      GameHelper::findNodeQuietly(find("popupGameOverLayer"), "buttonGameOverPlayNextOrRetry"));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->getTitleText(), "NEXT");

  // Next shows level 2's mission panel; cancel goes back to the map.
  tap(next);
  backend.advance(0.6);
  tap("buttonMissionCancle");
  backend.advance(0.5);
  ASSERT_NE(screenUnderCanvas<WorldMapScene>(), nullptr);
  ASSERT_NE(levelButton(1), nullptr);
  ASSERT_NE(levelButton(1)->getStars(), nullptr) << "level 1 shows its stars";
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), stars);
  EXPECT_TRUE(levelButton(2)->isUnlocked()) << "level 2 is open";
  EXPECT_FALSE(levelButton(3)->isUnlocked());
  snapshot("flow-world-map-after-level-1");
}
