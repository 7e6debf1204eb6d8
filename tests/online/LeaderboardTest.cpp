// The leaderboards on the desktop: what is submitted and when its values are read, this
// device's bests in the settings store, and the overlay that lists both boards.

#include <deque>

#include "GameServices.h"
#include "LeaderboardOverlay.h"
#include "LocalLeaderboard.h"
#include "ScreenFixture.h"
#include "ServicesConfig.h"
#include "engine/Sprite.h"
#include "engine/Touch.h"

using namespace engine;

namespace {

using Sent = std::vector<std::pair<std::string, std::int32_t>>;

// A leaderboard service that writes down what it is sent and keeps each read waiting until the
// test answers it, as a server would after a while.
class WaitingBoards : public LeaderboardProvider {
 public:
  void submit(const std::string& boardId, std::int32_t score) override { sent.emplace_back(boardId, score); }
  void read(const std::string& boardId, int count, ReadCallback done) override {
    asked.push_back({boardId, count, std::move(done)});
  }
  struct Read {
    std::string boardId;
    int count;
    ReadCallback done;
  };
  Sent sent;
  std::deque<Read> asked;
};

LeaderboardEntry entry(int rank, const std::string& name, std::int32_t score, bool isPlayer = false) {
  return {rank, name, score, isPlayer};
}

}  // namespace

class LeaderboardTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    config = ServicesConfig::shared();
  }
  void TearDown() override {
    ServicesConfig::shared() = config;
    ScreenTest::TearDown();
  }

  // A plain scene that counts the touches that reach it and the back key.
  void showPlainScene() {
    auto scene = Scene::create();
    auto background = Sprite::create("creator/BackgroundMenu.png");
    background->setPosition(540, 960);
    scene->addChild(background);
    auto counter = TouchListenerOneByOne::create();
    counter->onTouchBegan = [this](Touch*) {
      ++tapsBelow;
      return true;
    };
    scene->addTouchListener(counter);
    scene->setBackHandler([this] { ++backsBelow; });
    show(scene);
  }

  LeaderboardOverlay* overlay() const { return running() ? LeaderboardOverlay::find(*running()) : nullptr; }
  // "row/name" looks up the name below the row.
  Node* overlayNode(const std::string& path) const {
    Node* node = overlay();
    std::size_t from = 0;
    while (node && from <= path.size()) {
      const std::size_t slash = std::min(path.find('/', from), path.size());
      node = GameHelper::findNodeQuietly(node, path.substr(from, slash - from));
      from = slash + 1;
    }
    return node;
  }
  std::string overlayText(const std::string& name) const {
    auto* label = dynamic_cast<Label*>(overlayNode(name));
    return label ? label->getString() : "<no label " + name + ">";
  }
  bool shows(const std::string& name) const {
    Node* node = overlayNode(name);
    return node && node->isVisibleInTree();
  }
  // "rank name score" of one line of a board, as the player reads it.
  std::string line(int board, int line) const {
    const std::string row = "board" + std::to_string(board) + "Entry" + std::to_string(line);
    if (!shows(row)) return "<hidden>";
    return overlayText(row + "/rank") + " " + overlayText(row + "/name") + " " + overlayText(row + "/score");
  }

  // Reads a board of the installed provider the way the overlay does; the answer comes later.
  LeaderboardPage readNow(const std::string& boardId) {
    LeaderboardPage answer;
    bool answered = false;
    GameServices::provider().read(boardId, 5, [&](const LeaderboardPage& page) {
      answer = page;
      answered = true;
    });
    EXPECT_FALSE(answered) << "a read answers on a later frame, never inside the call";
    backend.stepFrames(1);
    EXPECT_TRUE(answered);
    return answer;
  }

  ServicesConfig config;
  int tapsBelow = 0;
  int backsBelow = 0;
};

TEST_F(LeaderboardTest, SubmissionSendsTheBestLevelThenTheTotalMovesOfTheMomentOfTheCall) {
  ServicesConfig::shared().bestLevelLeaderboardId = "board.level";
  ServicesConfig::shared().totalMovesLeaderboardId = "board.moves";
  auto boards = std::make_shared<WaitingBoards>();
  GameServices::setProvider(boards);
  freshInstall();

  GameServices::submitScore();
  EXPECT_EQ(boards->sent, (Sent{{"board.level", 1}, {"board.moves", 0}}));

  PlayerStats::saveNewHighestUnlockedLevel(14);
  PlayerStats::saveOverallMoves(250);
  PlayerStats::saveOverallMoves(17);
  GameServices::submitScore();
  ASSERT_EQ(boards->sent.size(), 4u);
  EXPECT_EQ(boards->sent[2], (std::pair<std::string, std::int32_t>{"board.level", 14}));
  EXPECT_EQ(boards->sent[3], (std::pair<std::string, std::int32_t>{"board.moves", 267}));
}

TEST_F(LeaderboardTest, ThisDeviceKeepsItsBestPerBoardAcrossARestart) {
  freshInstall();
  const std::string level = config.bestLevelLeaderboardId, moves = config.totalMovesLeaderboardId;
  EXPECT_TRUE(readNow(level).ok);
  EXPECT_TRUE(readNow(level).top.empty()) << "nothing submitted yet";
  EXPECT_FALSE(readNow(level).hasPlayer);

  PlayerStats::saveNewHighestUnlockedLevel(9);
  PlayerStats::saveOverallMoves(120);
  GameServices::submitScore();
  GameServices::provider().submit(level, 4);  // a lower score keeps the best
  GameServices::provider().submit(moves, 121);

  resetServices();  // the program ends and starts again
  ASSERT_TRUE(backend.open({}));
  const LeaderboardPage levels = readNow(level);
  ASSERT_EQ(levels.top.size(), 1u);
  EXPECT_EQ(levels.top[0].score, 9);
  EXPECT_EQ(levels.top[0].rank, 1);
  EXPECT_TRUE(levels.top[0].isPlayer);
  EXPECT_TRUE(levels.hasPlayer);
  EXPECT_EQ(levels.player.score, 9);
  EXPECT_EQ(readNow(moves).player.score, 121);
  EXPECT_EQ(SettingsStore::shared().getInt(LocalLeaderboard::keyFor(level), 0), 9);
}

TEST_F(LeaderboardTest, OverlayListsBothBoardsTakesEveryTouchAndClosesByItsButtonAndByEsc) {
  freshInstall();
  PlayerStats::saveNewHighestUnlockedLevel(23);
  PlayerStats::saveOverallMoves(1480);
  GameServices::submitScore();
  showPlainScene();

  GameServices::showLeaderboard();
  ASSERT_NE(overlay(), nullptr);
  EXPECT_EQ(overlayText("leaderboardTitle"), "Leaderboards");
  EXPECT_EQ(overlayText("board1Title"), "Best level");
  EXPECT_EQ(overlayText("board2Title"), "Total moves");
  EXPECT_EQ(overlayText("board1Status"), LeaderboardOverlay::pendingText) << "before the provider answers";
  backend.advance(0.4);  // the answers, and the panel slid in
  EXPECT_EQ(line(1, 1), "1. You 23");
  EXPECT_EQ(line(2, 1), "1. You 1480");
  EXPECT_EQ(line(1, 2), "<hidden>");
  EXPECT_FALSE(shows("board1Status"));
  snapshot("leaderboard");

  // Touches stop at the overlay: the button below never hears them.
  backend.tap({540, 1700});
  backend.tap({100, 100});
  EXPECT_EQ(tapsBelow, 0);
  GameServices::showLeaderboard();  // asked again while up: still one overlay
  int overlays = 0;
  for (const auto& child : running()->getChildren()) overlays += child->getName() == LeaderboardOverlay::nodeName;
  EXPECT_EQ(overlays, 1);

  tap(overlayNode("buttonLeaderboardClose"));
  EXPECT_EQ(overlay(), nullptr);
  EXPECT_EQ(tapsBelow, 0) << "the tap that closed the overlay is not the scene's";
  EXPECT_EQ(backend.recorder.countEffects("Sounds/Tap.wav"), 1u);
  backend.pressBack();
  EXPECT_EQ(backsBelow, 1) << "the scene has its own back key again";

  GameServices::showLeaderboard();
  backend.stepFrames(1);
  ASSERT_NE(overlay(), nullptr);
  EXPECT_TRUE(backend.pressBack());
  backend.stepFrames(1);
  EXPECT_EQ(overlay(), nullptr);
  EXPECT_EQ(backsBelow, 1) << "Esc closed the overlay only";
  backend.pressBack();
  EXPECT_EQ(backsBelow, 2);
  backend.tap({540, 960});
  EXPECT_EQ(tapsBelow, 1) << "touches reach the scene again";
}

TEST_F(LeaderboardTest, OverlaySaysWhileAReadIsPendingAndWhenABoardCannotBeRead) {
  auto boards = std::make_shared<WaitingBoards>();
  GameServices::setProvider(boards);
  showPlainScene();
  GameServices::showLeaderboard();
  backend.advance(1);
  ASSERT_EQ(boards->asked.size(), 2u);
  EXPECT_EQ(boards->asked[0].boardId, config.bestLevelLeaderboardId);
  EXPECT_EQ(boards->asked[1].boardId, config.totalMovesLeaderboardId);
  EXPECT_EQ(overlayText("board1Status"), LeaderboardOverlay::pendingText);
  EXPECT_EQ(overlayText("board2Status"), LeaderboardOverlay::pendingText);
  EXPECT_EQ(line(1, 1), "<hidden>");

  LeaderboardPage failed;
  failed.problem = "the server did not answer";
  boards->asked[0].done(failed);
  EXPECT_EQ(overlayText("board1Status"), LeaderboardOverlay::failedText);
  EXPECT_TRUE(shows("board1Status"));
  EXPECT_TRUE(loggedContaining("the server did not answer"));

  // A full board where the player is far down: the best five, then the player's own line.
  LeaderboardPage full;
  full.ok = true;
  full.top = {entry(1, "Ada", 90210), entry(2, "A name far too long for the panel", 80000), entry(3, "Émilie", 7000),
              entry(4, "Bo", 600), entry(5, "Cy", 50), entry(6, "Dee", 40)};
  full.hasPlayer = true;
  full.player = entry(57, "You", 3, true);
  boards->asked[1].done(full);
  EXPECT_FALSE(shows("board2Status"));
  EXPECT_EQ(line(2, 1), "1. Ada 90210");
  EXPECT_EQ(line(2, 2), "2. A name far too l... 80000");
  EXPECT_EQ(line(2, 3), "3. Émilie 7000");
  EXPECT_EQ(line(2, 5), "5. Cy 50");
  EXPECT_EQ(line(2, 6), "57. You 3");
  auto* playerScore = dynamic_cast<Label*>(overlayNode("board2Entry6/score"));
  auto* otherScore = dynamic_cast<Label*>(overlayNode("board2Entry1/score"));
  ASSERT_NE(playerScore, nullptr);
  EXPECT_NE(playerScore->getTextColor().r, otherScore->getTextColor().r) << "the player's line stands out";
  backend.stepFrames(1);
  snapshot("leaderboard-states");

  // An answer that comes after the overlay closed finds nothing to fill.
  tap(overlayNode("buttonLeaderboardClose"));
  GameServices::showLeaderboard();
  ASSERT_EQ(boards->asked.size(), 4u);
  backend.advance(0.4);
  tap(overlayNode("buttonLeaderboardClose"));
  boards->asked[2].done(full);
  EXPECT_EQ(overlay(), nullptr);
}
