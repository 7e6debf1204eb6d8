// The play scene driven by touches on the fixed clock: swaps, the animated turn, counters,
// the end of a level and the panels.

#include "AppDelegate.h"
#include "GameHelper.h"
#include "PlaySceneFixture.h"
#include "Worlds.h"

namespace {

const std::string movesGoals(int moves, int target) {
  return "\"targetScore\":" + std::to_string(target) + ",\"moves\":" + std::to_string(moves) +
         ",\"time\":0,\"isTimed\":0";
}
const std::string timeGoals(int seconds, int target) {
  return "\"targetScore\":" + std::to_string(target) + ",\"moves\":0,\"time\":" + std::to_string(seconds) +
         ",\"isTimed\":1";
}

const std::vector<std::string> threeRows = {".........", ".........", "........."};

// No runs anywhere; swapping (0,0) with (1,0), and back, makes none either.
const std::vector<std::string> quietBoard = {"123456123", "456123456", "231564231"};

// Swapping (2,0) up with (2,1) makes a run of four Cupcakes in row 0; swapping (7,2) with
// (8,2), and back, makes no run.
const std::vector<std::string> runOfFourBoard = {"224216135", "312453246", "456132561"};

// Swapping (2,0) with (3,0) makes three Croissants in row 0; when they are gone the pieces
// above fall and line up three SugarCookies in row 1: a cascade without a touch.
const std::vector<std::string> cascadeBoard = {"114156234", "235662345", "346123456"};

// Swapping (1,0) up with (1,1) makes an L of Croissants: row 1 columns 1-3 and column 1 rows
// 1-3, sharing (1,1).
const std::vector<std::string> lBoard = {"213456234", "321165425", "415623651", "516234562"};

// Boards for the hint, four rows each. On the L board the first possible swap makes an L of two
// threes and a later one a column of four Croissants.
// Swapping (2,0) up makes five Croissants in row 0, swapping (2,2) up four Macaroons in row 2.
const std::vector<std::string> fiveBoard = {"112113456", "231456234", "556521362", "625342513"};
// No four anywhere: swapping (5,0) with (6,0) makes two threes in row 0, swapping (2,2) up one.
const std::vector<std::string> threesBoard = {"625663633", "613342164", "553162413", "125114322"};
// No swap makes a run.
const std::vector<std::string> deadBoard = {"225446223", "245436363", "142654215", "352611432"};
const std::vector<std::string> fourRows = {".........", ".........", ".........", "........."};

// Below the board: a touch there is a touch, but on no piece.
const engine::Vec2 besideTheBoard{540, 200};

std::string kindsOn(const Level& level) {
  std::string text;
  for (const auto& piece : level.getCookieGrid()->getArray()) text += piece ? char('0' + piece->getCookieType().getType()) : '.';
  return text;
}

std::vector<engine::Node*> childrenAtZ(engine::Node* parent, int z) {
  std::vector<engine::Node*> found;
  for (const auto& child : parent->getChildren()) {
    if (child->getLocalZOrder() == z) found.push_back(child.get());
  }
  return found;
}

}  // namespace

TEST_F(PlaySceneTest, ASwapThatMakesNoRunGlidesCountsOneMoveAndGivesInputBack) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  setBoard(quietBoard);
  auto a = game->getLevel()->cookieAtColumn(0, 0);
  auto b = game->getLevel()->cookieAtColumn(1, 0);
  const engine::Vec2 startA = a->getSprite()->getPosition();
  backend.recorder.records.clear();

  swipe(0, 0, 1, 0);
  EXPECT_FALSE(game->acceptsBoardInput());
  EXPECT_EQ(game->getLevel()->cookieAtColumn(1, 0), a);
  // Input is blocked while the turn resolves: a second swipe does nothing.
  swipe(5, 1, 1, 0);
  EXPECT_EQ(game->getLevel()->cookieAtColumn(5, 1)->getCookieType().getType(), 3);
  backend.advance(0.35);
  EXPECT_EQ(a->getSprite()->getPosition(), PlaySceneTest::cell(1, 0) - engine::Vec2(108, 474));
  EXPECT_EQ(b->getSprite()->getPosition(), startA);
  ASSERT_TRUE(waitForInput());
  EXPECT_EQ(game->getCountdownValue(), 19);
  EXPECT_EQ(text("TopPanel/countdownLabel"), "19");
  EXPECT_EQ(backend.recorder.countEffects("Sounds/Chomp.wav"), 1u);
  EXPECT_EQ(game->getScore(), 0);
  EXPECT_TRUE(childrenAtZ(game->getCookiesLayer(), GameScene::matchCircleZ).empty());
}

TEST_F(PlaySceneTest, ACascadeResolvesWithoutInputAndCountsTheMoveOnceAtTheEnd) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  setBoard(cascadeBoard);
  snapshot("board-at-rest");
  logLines.clear();
  swipe(2, 0, 1, 0);
  backend.advance(0.45);
  snapshot("mid-cascade");
  ASSERT_TRUE(waitForInput());
  // The swap's run, then the one the fall made, then whatever the refill brought.
  EXPECT_GE(count("chains size: 1"), 2);
  EXPECT_EQ(count("chains size: 0"), 1);
  EXPECT_EQ(game->getCountdownValue(), 19);
  // The board is full and still again.
  for (int c = 0; c < 9; ++c) {
    for (int r = 0; r < 3; ++r) ASSERT_NE(game->getLevel()->cookieAtColumn(c, r), nullptr);
  }
  EXPECT_TRUE(game->getLevel()->detectHorizontalMatches().empty());
}

TEST_F(PlaySceneTest, SwipesGoSidewaysOnADiagonalAndStayArmedOffTheBoard) {
  writeLevel(1, {".........", ".........", ".........", ".........", ".........", "........."}, movesGoals(20, 5000));
  play(1);
  auto level = game->getLevel();
  // From (3,4) to (4,5): the change of column wins.
  auto from = level->cookieAtColumn(3, 4), side = level->cookieAtColumn(4, 4);
  swipe(3, 4, 1, 1);
  EXPECT_EQ(level->cookieAtColumn(4, 4), from);
  EXPECT_EQ(level->cookieAtColumn(3, 4), side);
  ASSERT_TRUE(waitForInput());

  // From column 8 to the right is off the board: nothing, and the swipe stays armed, so
  // coming back onto another cell swaps with it.
  from = level->cookieAtColumn(8, 2);
  auto left = level->cookieAtColumn(7, 2);
  backend.touchDown(1, cell(8, 2));
  backend.stepFrames(1);
  backend.touchMove(1, cell(9.2f, 2));
  backend.stepFrames(1);
  EXPECT_EQ(level->cookieAtColumn(8, 2), from);
  backend.touchMove(1, cell(7, 2));
  backend.stepFrames(1);
  backend.touchUp(1, cell(7, 2));
  EXPECT_EQ(level->cookieAtColumn(7, 2), from);
  EXPECT_EQ(level->cookieAtColumn(8, 2), left);
}

TEST_F(PlaySceneTest, AnLShapeGivesOneCircleAPieceAndARedPopUpForEachRunOfThree) {
  writeLevel(1, {".........", ".........", ".........", "........."}, movesGoals(20, 5000));
  play(1);
  setBoard(lBoard);
  swipe(1, 0, 0, 1);
  backend.advance(0.36);
  EXPECT_EQ(childrenAtZ(game->getCookiesLayer(), GameScene::matchCircleZ).size(), 5u);
  std::vector<std::string> popups;
  for (engine::Node* node : childrenAtZ(game->getCookiesLayer(), GameScene::scorePopupZ)) {
    auto* label = dynamic_cast<engine::Label*>(node);
    ASSERT_NE(label, nullptr);
    popups.push_back(label->getString());
    EXPECT_EQ(label->getTextColor(), (engine::Color4B{231, 76, 60, 255}));
    // A dark rim, so the figure reads on the pastel board and on the bar alike.
    EXPECT_GE(label->getOutlineWidth(), 4);
    const engine::Color4B rim = label->getOutlineColor();
    EXPECT_LT(rim.r + rim.g + rim.b, 300);
  }
  EXPECT_EQ(popups, (std::vector<std::string>{"-15", "-30"}));
  ASSERT_TRUE(waitForInput());
  EXPECT_LE(game->getScore(), -45);  // the score label may go down
  EXPECT_EQ(text("TopPanel/scoreAndTargetLabel"), std::to_string(game->getScore()));
}

TEST_F(PlaySceneTest, TheClockShowsMinutesAndSecondsAndTheLevelIsLostOneSecondAfterZero) {
  struct Case {
    int seconds;
    const char* shown;
  };
  for (const Case& c : {Case{90, "1:30"}, Case{65, "1:05"}, Case{600, "10:00"}}) {
    writeLevel(1, threeRows, timeGoals(c.seconds, 5000));
    PlayerStats::saveCurrentLevel(1);
    engine::Director::shared().reset();
    root = GameScene::createScene();
    engine::Director::shared().runWithScene(root);
    backend.stepFrames(1);
    EXPECT_EQ(text("TopPanel/countdownLabel"), c.shown);
  }
  writeLevel(1, threeRows, timeGoals(2, 5000));
  play(1);  // 1.2 s in: one tick
  EXPECT_EQ(text("TopPanel/countdownLabel"), "0:01");
  backend.advance(1.0);
  EXPECT_EQ(text("TopPanel/countdownLabel"), "0:00");
  EXPECT_FALSE(game->getIsGameOver());
  backend.advance(1.0);
  EXPECT_TRUE(game->getIsGameOver());
  EXPECT_EQ(text("popupGameOverLayer/gameOverTextTitleLabel"), "Sorry");
  EXPECT_EQ(text("popupGameOverLayer/gameOverTextMessageLabel"), "You have failed this level.");
  EXPECT_EQ(title("popupGameOverLayer/buttonGameOverPlayNextOrRetry"), "RETRY");
  EXPECT_FALSE(dynamic_cast<engine::Button*>(find("popupGameOverLayer/buttonGameOverShare"))->isEnabled());
  EXPECT_FALSE(PlayerStats::getCurrentLevelWinStatus());
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), 0);
  EXPECT_EQ(PlayerStats::getCurrentLevel(), 1);
  backend.advance(0.4);
  EXPECT_FLOAT_EQ(canvasChild("popupGameOverLayer")->getPositionY(), 960);
  backend.advance(1.5);
  snapshot("end-panel-lost");
}

// Stars come from the share of the limit left at the win: above 0.7 three, above 0.5 two,
// else one; a win on the very last move is still a win.
TEST_F(PlaySceneTest, StarsFollowTheShareOfMovesLeftAndTheLastMoveCanWin) {
  struct Case {
    int moves;
    int idleMoves;  // swaps that make no run before the winning one
    int stars;
  };
  const Case cases[] = {{10, 1, 3}, {10, 2, 2}, {10, 3, 2}, {10, 4, 1}, {3, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.moves) + ", idle " + std::to_string(c.idleMoves));
    PlayerStats::setStarsAchieved(0, 1);
    writeLevel(1, threeRows, movesGoals(c.moves, 1));
    play(1);
    setBoard(runOfFourBoard);
    for (int i = 0; i < c.idleMoves; ++i) {
      swipe(7, 2, 1, 0);
      ASSERT_TRUE(waitForInput());
    }
    swipe(2, 0, 0, 1);
    waitForGameOver();
    ASSERT_TRUE(game->getIsGameOver());
    EXPECT_TRUE(PlayerStats::getCurrentLevelWinStatus());
    EXPECT_EQ(game->getStarsAchieved(), c.stars);
    EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), c.stars);
  }
}

TEST_F(PlaySceneTest, ATimedLevelWhoseTargetsAreMetAtZeroIsWonAtTheNextTick) {
  writeLevel(1, threeRows, timeGoals(2, 1));
  play(1);
  setBoard(runOfFourBoard);  // 2.4 s in: the clock shows 0:00
  ASSERT_EQ(text("TopPanel/countdownLabel"), "0:00");
  swipe(2, 0, 0, 1);
  ASSERT_TRUE(waitForInput());
  EXPECT_FALSE(game->getIsGameOver());  // the clock stood still during the turn
  backend.advance(1.1);
  ASSERT_TRUE(game->getIsGameOver());
  EXPECT_TRUE(PlayerStats::getCurrentLevelWinStatus());
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), 1);
  EXPECT_EQ(PlayerStats::getOverallTime(), 3);
}

TEST_F(PlaySceneTest, WinningStoresTheResultAndTheEndPanelSaysWhatWasUnlocked) {
  struct Case {
    int level;
    int highestBefore;
    int highestAfter;
    int currentAfter;
    const char* message;
    const char* button;
  };
  const Case cases[] = {
      {1, 1, 2, 2, "You have unlocked level 2", "NEXT"},
      {3, 5, 5, 4, "You have unlocked level 5", "NEXT"},  // a replay of an older level
      {108, 108, 108, 108, "You have completed every level of the game!", "BACK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    PlayerStats::saveNewHighestUnlockedLevel(c.highestBefore);
    PlayerStats::setOverallStars(2);
    writeLevel(c.level, threeRows, movesGoals(10, 1));
    play(c.level);
    setBoard(runOfFourBoard);
    swipe(2, 0, 0, 1);
    waitForGameOver();
    ASSERT_TRUE(game->getIsGameOver());
    EXPECT_EQ(text("popupGameOverLayer/gameOverTextTitleLabel"), "Congratulations");
    EXPECT_EQ(text("popupGameOverLayer/gameOverTextMessageLabel"), c.message);
    EXPECT_EQ(title("popupGameOverLayer/buttonGameOverPlayNextOrRetry"), c.button);
    EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), c.highestAfter);
    EXPECT_EQ(PlayerStats::getCurrentLevel(), c.currentAfter);
    EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(c.level), 3);
    EXPECT_EQ(PlayerStats::getOverallStars(), 5);
    EXPECT_EQ(text("starsLabel"), "5") << "the balance shows the win's stars at once";
    EXPECT_EQ(PlayerStats::getOverallMoves(), 1);
    PlayerStats::saveOverallMoves(-1);
    if (c.level == 1) {
      backend.advance(1.5);
      snapshot("end-panel-won");
    }
  }
  // After the last level there is no next level file to open.
  backend.advance(0.5);
  tap(find("popupGameOverLayer/buttonGameOverPlayNextOrRetry"));
  backend.advance(0.5);
  EXPECT_FALSE(loggedContaining("Level_109"));
  engine::Node* shown = engine::Director::shared().getRunningScene()->getChildByName("Canvas");
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown->getChildByName("WorldMapMenu"), nullptr) << "BACK leads to the world map";
  EXPECT_EQ(Worlds::Number, 3) << "the world of level 108";
}

TEST_F(PlaySceneTest, NextOpensTheMissionPanelWithTheNextLevelsGoalsAndOkStartsIt) {
  struct Case {
    const char* name;
    std::string nextGoals;
    const char* line1;
    const char* line2;  // a level with nothing to collect moves its score line up into the first
    const char* picture;
  };
  const Case cases[] = {
      {"collect and score", movesGoals(12, 2500) + ",\"collectableTarget\":2", "Collect at least 2 chains of this candy",
       "Earn a minimum of 2500 points.", "mission-panel"},
      {"score only", movesGoals(12, 2500), "Earn a minimum of 2500 points.", "", "mission-panel-points-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeLevel(1, threeRows, movesGoals(10, 1));
    writeLevel(2, threeRows, c.nextGoals);
    play(1);
    setBoard(runOfFourBoard);
    swipe(2, 0, 0, 1);
    waitForGameOver();
    backend.advance(0.5);
    tap(find("popupGameOverLayer/buttonGameOverPlayNextOrRetry"));
    backend.advance(0.4);
    EXPECT_FLOAT_EQ(canvasChild("popupMissionLayer")->getPositionY(), 960);
    snapshot(c.picture);
    EXPECT_EQ(text("popupMissionLayer/popupMissionTextLine1"), c.line1);
    EXPECT_EQ(text("popupMissionLayer/popupMissionTextLine2"), c.line2);
    const int kind = PlayerStats::getCurrentCollectableType();
    ASSERT_GE(kind, 1);
    auto* shown = dynamic_cast<engine::Sprite*>(find("popupMissionLayer/collectableCandyType"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getSpriteFrame(),
              engine::SpriteFrameCache::shared().getSpriteFrameByName(CookieType(kind).highlightedSpriteName() + "@3x.png"));

    tap(find("popupMissionLayer/buttonMissionOK"));
    backend.advance(1.0);
    auto* next = dynamic_cast<GameScene*>(
        engine::Director::shared().getRunningScene()->getChildByName("Canvas")->getChildByName("GameScene"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getLevel()->getTargetScore(), 2500);
    EXPECT_EQ(next->getCountdownValue(), 12);
  }
}

TEST_F(PlaySceneTest, ExtraMovesCostFourStarsAndAreOfferedOnceTwoThirdsAreLeft) {
  writeLevel(1, threeRows, movesGoals(9, 5000));
  play(1);
  setBoard(quietBoard);
  PlayerStats::setOverallStars(9);
  auto idleMove = [this] {
    swipe(0, 0, 1, 0);
    ASSERT_TRUE(waitForInput());
  };
  auto openPause = [this] {
    tap(find("TopPanel/buttonPause"));
    backend.advance(0.4);
  };
  auto resume = [this] {
    tap(find("popupPauseLayer/buttonPauseResumePlay"));
    backend.advance(0.4);
  };
  idleMove();
  idleMove();  // 7 left: 7 > 6
  openPause();
  EXPECT_TRUE(game->getIsPaused());
  EXPECT_EQ(text("popupPauseLayer/popupPauseText"),
            "It's too early to get extra moves. The offer opens at 6 moves left.");
  EXPECT_EQ(title("popupPauseLayer/buttonPauseGet"), "OK");
  EXPECT_EQ(text("popupPauseLayer/pausePrice"), "4 \u2605") << "the price shows before the offer opens";
  snapshot("pause-panel-too-early");
  // Longer than the offer: still three lines at most, clear of the title band over them.
  EXPECT_LE(dynamic_cast<engine::Label*>(find("popupPauseLayer/popupPauseText"))->getLineCount(), 3);
  tap(find("popupPauseLayer/buttonPauseGet"));
  EXPECT_EQ(game->getCountdownValue(), 7);
  resume();
  EXPECT_FALSE(game->getIsPaused());
  idleMove();  // 6 left
  openPause();
  EXPECT_EQ(text("popupPauseLayer/popupPauseText"), "Buy 3 extra moves for only 4 stars.");
  snapshot("pause-panel");
  EXPECT_EQ(title("popupPauseLayer/buttonPauseGet"), "Get");
  EXPECT_GE(count("moves to give: 3"), 1);
  tap(find("popupPauseLayer/buttonPauseGet"));
  EXPECT_EQ(game->getCountdownValue(), 9);
  EXPECT_EQ(PlayerStats::getOverallStars(), 5);
  expectStarsCountDown(9, 5);
  tap(find("popupPauseLayer/buttonPauseGet"));  // 9 > 6 now
  EXPECT_EQ(game->getCountdownValue(), 9);
  EXPECT_EQ(PlayerStats::getOverallStars(), 5);
  resume();
  PlayerStats::setOverallStars(3);
  openPause();
  EXPECT_EQ(text("popupPauseLayer/popupPauseText"), "You don't have enough stars.");
  tap(find("popupPauseLayer/buttonPauseGet"));
  EXPECT_EQ(game->getCountdownValue(), 9);
  // The pause button does nothing while the panel is up.
  tap(find("TopPanel/buttonPause"));
  EXPECT_TRUE(game->getIsPaused());
}

TEST_F(PlaySceneTest, ShuffleDealsANewBoardForFourStarsAndNothingForThree) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  auto piecesNow = [this] { return game->getLevel()->getCookieGrid()->getArray(); };
  PlayerStats::setOverallStars(3);
  const auto before = piecesNow();
  tap(find("TopPanel/buttonShuffle"));
  EXPECT_EQ(piecesNow(), before);
  PlayerStats::setOverallStars(4);
  tap(find("TopPanel/buttonShuffle"));
  const auto after = piecesNow();
  for (const auto& piece : before) {
    if (piece) {
      EXPECT_EQ(std::find(after.begin(), after.end(), piece), after.end());
    }
  }
  EXPECT_FALSE(game->getLevel()->getPossibleSwaps().empty());
  EXPECT_EQ(PlayerStats::getOverallStars(), 0);
  expectStarsCountDown(4, 0);
  EXPECT_EQ(game->getCountdownValue(), 20);
}

TEST_F(PlaySceneTest, PausingDuringATurnHaltsItAndResumingFinishesIt) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  setBoard(cascadeBoard);
  swipe(2, 0, 1, 0);
  tap(find("TopPanel/buttonPause"));  // the top bar stays live during a turn
  backend.advance(5.0);
  EXPECT_FALSE(game->acceptsBoardInput());
  EXPECT_EQ(game->getCountdownValue(), 20);
  tap(find("popupPauseLayer/buttonPauseResumePlay"));
  ASSERT_TRUE(waitForInput());
  EXPECT_EQ(game->getCountdownValue(), 19);
  EXPECT_TRUE(game->getLevel()->detectHorizontalMatches().empty());
}

TEST_F(PlaySceneTest, TheNinthChainOfFourOfAKindShowsItsAchievementToast) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  setBoard(runOfFourBoard);
  engine::SettingsStore::shared().setInt("kChainValueForCookieTypeCupcake", 8);
  swipe(2, 0, 0, 1);
  backend.advance(0.5);
  EXPECT_TRUE(PlayerStats::getStatusForAchievement(5));
  EXPECT_GE(count("Recieved a Achievement"), 1);
  bool toastShown = false;
  for (const auto& child : game->getChildren()) {
    for (const auto& part : child->getChildren()) {
      if (auto* label = dynamic_cast<engine::Label*>(part.get())) {
        toastShown = toastShown || label->getString() == "Gather 9 chains of this candy!";
      }
    }
  }
  EXPECT_TRUE(toastShown);
  snapshot("achievement-toast");
}

TEST_F(PlaySceneTest, WithSoundOffNothingPlays) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  PlayerStats::setSound(false);
  play(1);
  setBoard(cascadeBoard);
  backend.recorder.records.clear();
  tap(find("TopPanel/buttonShuffle"));
  setBoard(cascadeBoard);
  swipe(2, 0, 1, 0);
  ASSERT_TRUE(waitForInput());
  EXPECT_TRUE(backend.recorder.records.empty());
}

TEST_F(PlaySceneTest, ALevelFileThatCannotBeLoadedShowsAMessageInsteadOfABoard) {
  play(5);
  EXPECT_NE(game->getLoadError().find("Levels/Level_5.json"), std::string::npos) << game->getLoadError();
  EXPECT_EQ(game->getCookiesLayer()->getChildrenCount(), 0u);
  EXPECT_EQ(game->getTilesLayer()->getChildrenCount(), 0u);
  EXPECT_FALSE(game->acceptsBoardInput());
  bool shown = false;
  for (const auto& child : game->getChildren()) {
    if (auto* label = dynamic_cast<engine::Label*>(child.get())) shown = label->getString().find("Level 5") != std::string::npos;
  }
  EXPECT_TRUE(shown);
}

TEST_F(PlaySceneTest, ExtraTimeIsAThirdOfTheLimitShownAsTheClockShowsIt) {
  writeLevel(1, threeRows, timeGoals(120, 5000));
  play(1);  // one tick: 119 left
  PlayerStats::setOverallStars(4);
  tap(find("TopPanel/buttonPause"));
  backend.advance(0.4);
  EXPECT_EQ(text("popupPauseLayer/popupPauseText"), "It's too early to get extra moves. The offer opens at 1:20 left.");
  tap(find("popupPauseLayer/buttonPauseResumePlay"));
  backend.advance(38.9);  // 80 left
  ASSERT_EQ(game->getCountdownValue(), 80);
  tap(find("TopPanel/buttonPause"));
  backend.advance(0.4);
  EXPECT_EQ(text("popupPauseLayer/popupPauseText"), "Buy 0:40 extra time for only 4 stars.");
  backend.advance(5.0);  // the clock stands still while the panel is up
  tap(find("popupPauseLayer/buttonPauseGet"));
  EXPECT_EQ(game->getCountdownValue(), 120);
  EXPECT_EQ(text("TopPanel/countdownLabel"), "2:00");
  EXPECT_EQ(PlayerStats::getOverallStars(), 0);
}

// Pausing and resuming while the turn is between two of its steps leaves it to carry on by
// itself: it is played once and the move counted once.
TEST_F(PlaySceneTest, PauseAndResumeBetweenTwoStepsDoNotPlayTheTurnTwice) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  setBoard(cascadeBoard);
  swipe(2, 0, 1, 0);
  backend.advance(0.35);  // the swap has glided; its runs are going
  tap(find("TopPanel/buttonPause"));
  backend.advance(0.4);
  tap(find("popupPauseLayer/buttonPauseResumePlay"));  // before the pieces have fallen
  ASSERT_TRUE(waitForInput());
  backend.advance(3.0);
  EXPECT_EQ(game->getCountdownValue(), 19);
  EXPECT_EQ(count("chains size: 0"), 1);
}

// The game started as the program starts it: first-launch defaults, the music, the level asked
// for; in the background the clock and the music stop, and come back in the foreground.
TEST_F(PlaySceneTest, TheGameStartsOnTheLevelAskedForAndRestsInTheBackground) {
  writeLevel(3, threeRows, timeGoals(60, 5000));
  engine::SettingsStore::shared().setBool(PlayerStats::kFirstTimeInitData, true);
  engine::SettingsStore::shared().setBool(PlayerStats::kFirstLaunch, false);
  engine::Director::shared().reset();
  AppDelegate app(3);
  ASSERT_TRUE(app.applicationDidFinishLaunching());
  EXPECT_FALSE(PlayerStats::getFirstTimeInitData());
  EXPECT_EQ(PlayerStats::getCurrentLevel(), 3);
  EXPECT_GE(PlayerStats::getCurrentCollectableType(), 1);
  EXPECT_TRUE(engine::Audio::shared().isMusicPlaying());
  backend.advance(2.0);
  auto* scene = dynamic_cast<GameScene*>(
      engine::Director::shared().getRunningScene()->getChildByName("Canvas")->getChildByName("GameScene"));
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->getCountdownValue(), 58);

  backend.sendToBackground(app);
  EXPECT_FALSE(engine::Director::shared().isAnimating());
  EXPECT_FALSE(engine::Audio::shared().isMusicPlaying());
  backend.bringToForeground(app);
  EXPECT_TRUE(engine::Director::shared().isAnimating());
  EXPECT_TRUE(engine::Audio::shared().isMusicPlaying());
}

// Two fingers on the board: only the one that armed the swipe drives it, whatever the other
// does, until it lifts or is cancelled.
TEST_F(PlaySceneTest, OnlyTheFingerThatBeganASwipeDrivesIt) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  setBoard(quietBoard);
  auto level = game->getLevel();
  // No two neighbours are alike on this board, so any swap shows in the kinds.
  auto kinds = [&level] {
    std::string text;
    for (const auto& piece : level->getCookieGrid()->getArray()) text += piece ? char('0' + piece->getCookieType().getType()) : '.';
    return text;
  };
  const std::string before = kinds();
  auto step = [this] { backend.stepFrames(1); };

  backend.touchDown(1, cell(3, 1));  // arms a swipe from (3,1)
  step();
  backend.touchDown(2, cell(3, 9.5f));  // above the board
  step();
  backend.touchMove(2, cell(4, 1));  // into the neighbour of the first finger's piece
  step();
  backend.touchUp(2, cell(4, 1));
  step();
  backend.touchDown(3, cell(6, 0));  // on another piece
  step();
  backend.touchMove(3, cell(7, 0));
  step();
  backend.touchUp(3, cell(7, 0));
  step();
  EXPECT_EQ(kinds(), before);
  EXPECT_TRUE(game->acceptsBoardInput());

  // The first finger still drives its swipe: the other fingers' lifts did not disarm it.
  const auto held = level->cookieAtColumn(3, 1), above = level->cookieAtColumn(3, 2);
  backend.touchMove(1, cell(3, 2));
  step();
  EXPECT_EQ(level->cookieAtColumn(3, 2), held);
  EXPECT_EQ(level->cookieAtColumn(3, 1), above);
  backend.touchUp(1, cell(3, 2));
  ASSERT_TRUE(waitForInput());

  // Once the first finger is cancelled, any finger may swipe again.
  backend.touchDown(1, cell(0, 0));
  step();
  backend.touchCancel(1, cell(0, 0));
  step();
  const auto left = level->cookieAtColumn(5, 0), right = level->cookieAtColumn(6, 0);
  backend.touchDown(2, cell(5, 0));
  step();
  backend.touchMove(2, cell(6, 0));
  step();
  backend.touchUp(2, cell(6, 0));
  EXPECT_EQ(level->cookieAtColumn(6, 0), left);
  EXPECT_EQ(level->cookieAtColumn(5, 0), right);
}

// The level is shared and may outlive the scene; the scene graph owns the images. A piece must
// never lead to an image that went with its scene.
TEST_F(PlaySceneTest, ALevelThatOutlivesItsSceneHasNoPiecePointingAtAFreedImage) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  setBoard(cascadeBoard);
  swipe(2, 0, 1, 0);
  backend.advance(0.45);  // mid-turn: pieces removed, falling and dropping in
  const std::shared_ptr<Level> kept = game->getLevel();
  std::vector<std::shared_ptr<Cookie>> pieces;
  for (const auto& piece : kept->getCookieGrid()->getArray()) {
    if (piece) pieces.push_back(piece);
  }
  ASSERT_FALSE(pieces.empty());
  const auto shown = std::count_if(pieces.begin(), pieces.end(), [](const auto& p) { return p->getSprite() != nullptr; });
  EXPECT_GT(shown, 0);

  engine::Director::shared().replaceScene(engine::Scene::create());
  backend.stepFrames(2);
  game = nullptr;
  root.reset();
  engine::drainReleasePool();
  for (const auto& piece : pieces) {
    SCOPED_TRACE("piece at " + std::to_string(piece->getCol()) + "," + std::to_string(piece->getRow()));
    EXPECT_EQ(piece->getSprite(), nullptr);
  }
}

// Another copy of the game on the same data may move the stored current level on while this
// one plays: the result still goes to the level played, and so does the next attempt.
TEST_F(PlaySceneTest, AWinIsStoredUnderTheLevelPlayedWhateverTheStoreNamesAsCurrent) {
  writeLevel(1, threeRows, movesGoals(10, 1));
  writeLevel(2, threeRows, movesGoals(12, 2500));
  writeLevel(50, threeRows, movesGoals(30, 9000));
  play(1);
  setBoard(runOfFourBoard);
  PlayerStats::saveCurrentLevel(50);
  swipe(2, 0, 0, 1);
  waitForGameOver();
  ASSERT_TRUE(game->getIsGameOver());
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), 3);
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(50), 0);
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 2);
  EXPECT_EQ(PlayerStats::getCurrentLevel(), 2);
  EXPECT_EQ(text("popupGameOverLayer/gameOverTextMessageLabel"), "You have unlocked level 2");
  EXPECT_TRUE(loggedContaining("GameScene: level 1 won, score "));

  PlayerStats::saveCurrentLevel(50);
  backend.advance(0.5);
  tap(find("popupGameOverLayer/buttonGameOverPlayNextOrRetry"));
  backend.advance(0.4);
  EXPECT_EQ(text("popupMissionLayer/popupMissionTextLine1"), "Earn a minimum of 2500 points.");
  PlayerStats::saveCurrentLevel(50);
  tap(find("popupMissionLayer/buttonMissionOK"));
  backend.advance(1.0);
  auto* next = dynamic_cast<GameScene*>(
      engine::Director::shared().getRunningScene()->getChildByName("Canvas")->getChildByName("GameScene"));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->getPlayedLevel(), 2);
  EXPECT_EQ(next->getLevel()->getTargetScore(), 2500);
}

// What a player sees when the play screen cannot start: a message that wraps inside the screen
// and names files by their place under the asset root.
TEST_F(PlaySceneTest, ErrorScreensWrapInsideTheScreenAndNameFilesUnderTheAssetRoot) {
  const fs::path creator = fs::path(directory) / "assets" / "creator";
  const std::string builtScene = std::string(NIBBLEBOX_BUILT_ASSETS) + "/creator/GameScene.scenepack";
  // The scene file becomes a copy of our own, so that it can be broken.
  fs::remove(creator);
  fs::create_directories(creator);
  for (const auto& entry : fs::directory_iterator(fs::path(NIBBLEBOX_BUILT_ASSETS) / "creator")) {
    if (entry.path().filename() != "GameScene.scenepack") fs::create_symlink(entry.path(), creator / entry.path().filename());
  }
  std::ifstream in(builtScene);
  const std::string scene((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto withoutNode = [&scene](const std::string& name, const std::string& rename) {
    std::string changed = scene;
    const size_t at = changed.find("\"" + name + "\"");
    if (at != std::string::npos) changed.replace(at, name.size() + 2, "\"" + rename + "\"");
    return changed;
  };
  struct Case {
    const char* name;
    std::string sceneText;
    int level;
    const char* shows;
  };
  const Case cases[] = {
      {"no level file", scene, 5, "Levels/Level_5.json"},
      {"a node missing", withoutNode("countdownLabel", "countdownLabelX"), 1, "has no node TopPanel/countdownLabel"},
      {"not a scene file", "{\"nodes\": [", 1, "creator/GameScene.scenepack"},
  };
  writeLevel(1, threeRows, movesGoals(20, 5000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(creator / "GameScene.scenepack") << c.sceneText;
    PlayerStats::saveCurrentLevel(c.level);
    engine::Director::shared().reset();
    root = GameScene::createScene();
    engine::Director::shared().runWithScene(root);
    backend.stepFrames(1);
    std::vector<engine::Label*> labels;
    std::function<void(engine::Node*)> collect = [&](engine::Node* node) {
      // A file name too long for a line is broken inside it.
      auto* label = dynamic_cast<engine::Label*>(node);
      std::string said = label ? label->getString() : "";
      said.erase(std::remove(said.begin(), said.end(), '\n'), said.end());
      if (label && label->isVisible() && label->getLocalZOrder() >= 0 && said.find(c.shows) != std::string::npos) {
        labels.push_back(label);
      }
      for (const auto& child : node->getChildren()) collect(child.get());
    };
    collect(root.get());
    ASSERT_EQ(labels.size(), 1u);
    engine::Label* shown = labels.front();
    EXPECT_GT(shown->getWidth(), 0);  // it wraps
    // Its box lies inside the design width.
    const engine::Vec2 leftEdge = shown->convertToWorldSpace({0, 0});
    const engine::Vec2 rightEdge = shown->convertToWorldSpace({shown->getContentSize().width, 0});
    EXPECT_GE(leftEdge.x, 0);
    EXPECT_LE(rightEdge.x, 1080);
    EXPECT_EQ(shown->getString().find(directory), std::string::npos) << shown->getString();
    EXPECT_EQ(shown->getString().find("/tmp/"), std::string::npos) << shown->getString();
  }
}

TEST_F(PlaySceneTest, LeavingALevelLeadsToItsWorldsMapOrForARandomLevelToTheMenu) {
  struct Case {
    int level;
    bool random;
    const char* screen;  // the layer under "Canvas" of the screen reached
    int world;
  };
  const Case cases[] = {
      {36, false, "WorldMapMenu", 2},  // next announces level 37: its map is world 2's
      {5, false, "WorldMapMenu", 1},
      {40, true, "MainMenuScene", 0},  // a random level has no map of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    Worlds::Number = 1;
    PlayerStats::saveNewHighestUnlockedLevel(c.level);
    writeLevel(c.level, threeRows, movesGoals(10, 1));
    writeLevel(c.level + 1, threeRows, movesGoals(10, 1));
    play(c.level);
    PlayerStats::saveRandomLevel(c.random);
    setBoard(runOfFourBoard);
    swipe(2, 0, 0, 1);
    waitForGameOver();
    backend.advance(0.5);
    tap(find("popupGameOverLayer/buttonGameOverPlayNextOrRetry"));
    backend.advance(0.4);
    tap(find("popupMissionLayer/buttonMissionCancle"));
    backend.advance(0.5);
    engine::Node* shown = engine::Director::shared().getRunningScene()->getChildByName("Canvas");
    ASSERT_NE(shown, nullptr);
    if (std::string(c.screen) == "WorldMapMenu") {
      EXPECT_NE(shown->getChildByName("WorldMapMenu"), nullptr);
      EXPECT_EQ(Worlds::Number, c.world);
    } else {
      EXPECT_EQ(shown->getChildByName("WorldMapMenu"), nullptr);
      EXPECT_NE(GameHelper::findNodeQuietly(shown, "worldsMenu"), nullptr) << "the main menu";
    }
  }
}

TEST_F(PlaySceneTest, TheBackKeyPausesResumesAndLeavesTheEndPanel) {
  writeLevel(1, threeRows, movesGoals(10, 1));
  play(1);
  ASSERT_TRUE(backend.pressBack());
  backend.advance(0.4);
  EXPECT_TRUE(game->getIsPaused());
  EXPECT_FLOAT_EQ(canvasChild("popupPauseLayer")->getPositionY(), 960) << "Esc opens the pause panel";
  ASSERT_TRUE(backend.pressBack());
  backend.advance(0.4);
  EXPECT_FALSE(game->getIsPaused()) << "and closes it again";
  EXPECT_TRUE(game->acceptsBoardInput());

  setBoard(runOfFourBoard);
  swipe(2, 0, 0, 1);
  waitForGameOver();
  ASSERT_TRUE(game->getIsGameOver());
  backend.advance(0.5);
  ASSERT_TRUE(backend.pressBack());
  backend.advance(0.5);
  engine::Node* shown = engine::Director::shared().getRunningScene()->getChildByName("Canvas");
  EXPECT_NE(shown->getChildByName("WorldMapMenu"), nullptr) << "Esc on the end panel leaves for the map";
}

TEST_F(PlaySceneTest, TheHintPicksARunOfFourOrMoreElseTheThreeThatCostsLeast) {
  writeLevel(1, fourRows, movesGoals(20, 5000));
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int collectable;
    std::vector<std::string> cells;  // of the hinted pair, sorted; none: no hint
    int run;
  };
  const Case cases[] = {
      {"a four beats the L of two threes listed before it", lBoard, 6, {"1,1", "2,1"}, 4},
      {"a five beats a four", fiveBoard, 6, {"2,0", "2,1"}, 5},
      {"a four of the kind to collect beats a plain five", fiveBoard, 5, {"2,2", "2,3"}, 4},
      {"no four: the single three, not the pair that costs twice", threesBoard, 6, {"2,2", "2,3"}, 3},
      {"no swap makes a run: no hint", deadBoard, 6, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play(1, c.collectable);
    setBoard(c.rows);
    const std::string before = kindsOn(*game->getLevel());
    const std::optional<Hint::Choice> choice = Hint::choose(*game->getLevel());
    EXPECT_EQ(kindsOn(*game->getLevel()), before) << "choosing only looks";
    if (c.cells.empty()) {
      EXPECT_FALSE(choice.has_value());
      continue;
    }
    ASSERT_TRUE(choice.has_value());
    std::vector<std::string> cells = cellsOf({choice->swap.cookieA, choice->swap.cookieB});
    std::sort(cells.begin(), cells.end());
    EXPECT_EQ(cells, c.cells);
    EXPECT_EQ(choice->longestRun, c.run);
  }
}

TEST_F(PlaySceneTest, AfterEightSecondsOfWaitingTwoPiecesPulseUntilTheNextTouch) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  setBoard(runOfFourBoard);
  backend.tap(besideTheBoard);  // the wait starts again from here
  backend.advance(7.9);
  EXPECT_TRUE(game->getHintedPieces().empty()) << "not before 8 s";
  backend.advance(0.2);
  const auto hinted = game->getHintedPieces();
  ASSERT_EQ(hinted.size(), 2u);
  std::vector<std::string> cells = cellsOf(hinted);
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(cells, (std::vector<std::string>{"2,0", "2,1"}));
  EXPECT_TRUE(pulsing(hinted[0]));
  EXPECT_TRUE(pulsing(hinted[1]));
  backend.advance(0.3);
  EXPECT_GT(hinted[0]->getSprite()->getScale(), 1.02f) << "the pair swells";
  EXPECT_LT(hinted[0]->getSprite()->getScale(), 1.2f) << "gently";
  snapshot("hint");

  // The promise holds on the model: that swap makes a run of four with one of the pair in it.
  auto level = game->getLevel();
  const std::string before = kindsOn(*level);
  level->performSwap(Swap(hinted[0], hinted[1]));
  bool four = false;
  for (const auto& chain : level->detectHorizontalMatches()) {
    const auto pieces = chain->getCookies();
    const bool holdsOne = std::find(pieces.begin(), pieces.end(), hinted[0]) != pieces.end() ||
                          std::find(pieces.begin(), pieces.end(), hinted[1]) != pieces.end();
    four = four || (chain->length() >= 4 && holdsOne);
  }
  level->performSwap(Swap(hinted[0], hinted[1]));
  EXPECT_TRUE(four);
  ASSERT_EQ(kindsOn(*level), before);

  // The next touch, wherever it lands, puts the hint away; the wait starts again.
  backend.tap(besideTheBoard);
  EXPECT_TRUE(game->getHintedPieces().empty());
  EXPECT_FALSE(pulsing(hinted[0]));
  EXPECT_FALSE(pulsing(hinted[1]));
  EXPECT_FLOAT_EQ(hinted[0]->getSprite()->getScale(), 1.0f);
  EXPECT_FLOAT_EQ(hinted[1]->getSprite()->getScale(), 1.0f);
  backend.advance(7.9);
  EXPECT_TRUE(game->getHintedPieces().empty());
  backend.advance(0.2);
  ASSERT_EQ(game->getHintedPieces().size(), 2u);
  // Playing the hinted swap is a touch too: it ends the hint and scores the run.
  swipe(2, 0, 0, 1);
  EXPECT_TRUE(game->getHintedPieces().empty());
  backend.advance(0.75);
  snapshot("score-pop-up");  // the white figure of a four, at its largest
  ASSERT_TRUE(waitForInput());
  EXPECT_GT(game->getScore(), 0);
}

TEST_F(PlaySceneTest, NoHintDuringATurnAPanelOrOnTheLastMove) {
  writeLevel(1, threeRows, movesGoals(3, 5000));
  play(1);
  setBoard(cascadeBoard);
  backend.tap(besideTheBoard);
  backend.advance(7.0);
  swipe(2, 0, 1, 0);  // a cascade: the turn takes a while
  for (int frame = 0; frame < 1200 && !game->acceptsBoardInput(); ++frame) {
    ASSERT_TRUE(game->getHintedPieces().empty()) << "during the turn, frame " << frame;
    backend.stepFrames(1);
  }
  ASSERT_TRUE(game->acceptsBoardInput());
  backend.advance(7.8);
  EXPECT_TRUE(game->getHintedPieces().empty()) << "the wait starts when the board takes input again";

  setBoard(runOfFourBoard);
  backend.tap(besideTheBoard);
  tap(find("TopPanel/buttonPause"));
  backend.advance(10.0);
  EXPECT_TRUE(game->getHintedPieces().empty()) << "not under the pause panel";
  tap(find("popupPauseLayer/buttonPauseResumePlay"));
  backend.advance(7.8);
  EXPECT_TRUE(game->getHintedPieces().empty()) << "the time paused is no wait";
  backend.advance(0.4);
  ASSERT_EQ(game->getHintedPieces().size(), 2u);
  const auto hinted = game->getHintedPieces();
  tap(find("TopPanel/buttonPause"));  // a panel coming up takes the hint away
  backend.stepFrames(1);
  EXPECT_TRUE(game->getHintedPieces().empty());
  EXPECT_FALSE(pulsing(hinted[0]));
  backend.advance(0.4);
  tap(find("popupPauseLayer/buttonPauseResumePlay"));
  backend.advance(0.4);

  swipe(7, 2, 1, 0);  // no run: one move left
  ASSERT_TRUE(waitForInput());
  ASSERT_EQ(game->getCountdownValue(), 1);
  backend.advance(20.0);
  EXPECT_TRUE(game->getHintedPieces().empty()) << "the last move is the player's own call";
  swipe(7, 2, 1, 0);
  waitForGameOver();
  ASSERT_TRUE(game->getIsGameOver());
  backend.advance(20.0);
  EXPECT_TRUE(game->getHintedPieces().empty()) << "not under the end panel";
}

TEST_F(PlaySceneTest, ClickAPieceThenItsNeighbourToSwapThem) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  setBoard(quietBoard);
  auto level = game->getLevel();
  const auto a = level->cookieAtColumn(0, 0), b = level->cookieAtColumn(1, 0);
  const auto far = level->cookieAtColumn(5, 2), diagonal = level->cookieAtColumn(4, 1);
  const std::string untouched = kindsOn(*level);

  click(0, 0);
  EXPECT_EQ(game->getSelectedPiece(), a);
  EXPECT_TRUE(showsSelection(a));
  EXPECT_TRUE(game->acceptsBoardInput()) << "a click alone swaps nothing";
  click(5, 2);  // not a neighbour: it takes the selection
  backend.advance(0.4);
  EXPECT_EQ(game->getSelectedPiece(), far);
  EXPECT_FALSE(showsSelection(a));
  EXPECT_TRUE(showsSelection(far));
  click(4, 1);  // a diagonal neighbour is no neighbour
  backend.advance(0.4);
  EXPECT_EQ(game->getSelectedPiece(), diagonal);
  EXPECT_FALSE(showsSelection(far));
  click(4, 1);  // the same piece again lets it go
  backend.advance(0.4);
  EXPECT_EQ(game->getSelectedPiece(), nullptr);
  EXPECT_FALSE(showsSelection(diagonal));
  EXPECT_EQ(kindsOn(*level), untouched);

  click(0, 0);
  click(1, 0);
  EXPECT_EQ(level->cookieAtColumn(1, 0), a);
  EXPECT_EQ(level->cookieAtColumn(0, 0), b);
  EXPECT_EQ(game->getSelectedPiece(), nullptr);
  ASSERT_TRUE(waitForInput());
  EXPECT_EQ(game->getCountdownValue(), 19);
  EXPECT_FALSE(showsSelection(a));

  // With a piece chosen, a swipe from another one still swaps as it always did.
  click(5, 2);
  swipe(1, 0, -1, 0);
  EXPECT_EQ(level->cookieAtColumn(0, 0), a);
  EXPECT_EQ(level->cookieAtColumn(1, 0), b);
  EXPECT_EQ(game->getSelectedPiece(), nullptr);
  ASSERT_TRUE(waitForInput());
  EXPECT_EQ(game->getCountdownValue(), 18);
  backend.advance(0.4);
  EXPECT_FALSE(showsSelection(far));
}

TEST_F(PlaySceneTest, TheTopBarNamesTheLevelAndWhatEachWellCounts) {
  struct Case {
    int level;
    std::string goals;
    const char* counts;  // under the dial
    bool collects;
  };
  const Case cases[] = {
      {7, movesGoals(20, 5000), "moves", false},
      {12, timeGoals(90, 5000) + ",\"collectableTarget\":3", "time", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    writeLevel(c.level, threeRows, c.goals);
    play(c.level);
    EXPECT_EQ(text("levelLabel"), "Level " + std::to_string(c.level));
    EXPECT_EQ(text("TopPanel/countdownCaption"), c.counts);
    EXPECT_EQ(text("TopPanel/scoreCaption"), "score / target");
    EXPECT_EQ(text("TopPanel/scoreAndTargetLabel"), "0/5000");
    // A level with nothing to collect has no collectable well at all.
    for (const char* part : {"TopPanel/collectableWell", "TopPanel/collectableCandy", "TopPanel/collectableCandyLabel"}) {
      EXPECT_EQ(find(part)->isVisible(), c.collects) << part;
    }
    if (c.collects) {
      EXPECT_EQ(text("TopPanel/collectableWell/collectableCaption"), "chains of 4+");
      EXPECT_EQ(text("TopPanel/collectableCandyLabel"), "0/3");
      snapshot("top-bar-collectable");
    }
  }
}

// The pause panel leaves the bottom row of a short board in view: a swipe or a click there must
// not play behind it.
TEST_F(PlaySceneTest, TheBoardAroundAPanelTakesNoTouches) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  setBoard(quietBoard);
  const std::string before = kindsOn(*game->getLevel());
  tap(find("TopPanel/buttonPause"));
  backend.advance(0.4);
  ASSERT_LT(cell(0, 0).y, canvasChild("popupPauseLayer")->getPositionY() - 400) << "row 0 shows under the panel";
  swipe(0, 0, 1, 0);
  click(3, 0);
  click(4, 0);
  backend.advance(1.0);
  EXPECT_EQ(kindsOn(*game->getLevel()), before);
  EXPECT_EQ(game->getSelectedPiece(), nullptr);
  EXPECT_EQ(game->getCountdownValue(), 20);
}

namespace {

// A node's box on the design area: left, bottom, right, top.
struct Box {
  float left, bottom, right, top;
};
Box boxOf(const engine::Node* node) {
  const engine::Size size = node->getContentSize();
  const engine::Vec2 low = node->convertToWorldSpace({0, 0});
  const engine::Vec2 high = node->convertToWorldSpace({size.width, size.height});
  return {low.x, low.y, high.x, high.y};
}

}  // namespace

// Under "You have failed this level." the end panel says what was missing, in one line between
// the message and the button.
TEST_F(PlaySceneTest, TheEndPanelSaysWhyTheLevelWasLost) {
  struct Case {
    const char* name;
    std::string goals;
    int collectableKind;
    bool runOfFour;  // the one move makes a run of four Cupcakes (kind 2), else no run
    std::string reason;  // empty: the score decides it, "<n> points short of <target>"
  };
  const Case cases[] = {
      {"score short", movesGoals(1, 5000), 1, true, ""},
      {"one chain short", movesGoals(1, 1) + ",\"collectableTarget\":2", 2, true, "1 chain of 4+ still to collect"},
      {"chains short", movesGoals(1, 1) + ",\"collectableTarget\":3", 2, true, "2 chains of 4+ still to collect"},
      {"time up", timeGoals(2, 5000), 1, false, "Out of time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeLevel(1, threeRows, c.goals);
    play(1, c.collectableKind);
    setBoard(c.runOfFour ? runOfFourBoard : quietBoard);
    if (c.runOfFour) swipe(2, 0, 0, 1);
    waitForGameOver();
    ASSERT_TRUE(game->getIsGameOver());
    ASSERT_FALSE(PlayerStats::getCurrentLevelWinStatus());
    backend.advance(0.5);
    EXPECT_EQ(text("popupGameOverLayer/gameOverTextMessageLabel"), "You have failed this level.");
    const std::string expected =
        c.reason.empty() ? std::to_string(5000 - game->getScore()) + " points short of 5000" : c.reason;
    EXPECT_EQ(text("popupGameOverLayer/gameOverReasonLabel"), expected);
    auto* reason = dynamic_cast<engine::Label*>(find("popupGameOverLayer/gameOverReasonLabel"));
    EXPECT_EQ(reason->getLineCount(), 1);
    const Box line = boxOf(reason);
    EXPECT_LT(line.top, boxOf(find("popupGameOverLayer/gameOverTextMessageLabel")).bottom + 8);
    EXPECT_GT(line.bottom, boxOf(find("popupGameOverLayer/buttonGameOverPlayNextOrRetry")).top);
    const Box panel = boxOf(find("popupGameOverLayer"));
    EXPECT_GT(line.left, panel.left);
    EXPECT_LT(line.right, panel.right);
    if (std::string(c.name) == "score short") snapshot("end-panel-lost-short");
  }
  // A win has no reason to give.
  writeLevel(1, threeRows, movesGoals(10, 1));
  play(1);
  setBoard(runOfFourBoard);
  swipe(2, 0, 0, 1);
  waitForGameOver();
  ASSERT_TRUE(PlayerStats::getCurrentLevelWinStatus());
  EXPECT_EQ(text("popupGameOverLayer/gameOverReasonLabel"), "");
}

// The mission panel of the coming attempt names its level, and the attempt that ended does not
// show through: its pieces go and the rest is dimmed.
TEST_F(PlaySceneTest, TheMissionPanelNamesItsLevelOverTheDimmedOldAttempt) {
  writeLevel(3, threeRows, movesGoals(1, 5000));
  play(3);
  setBoard(quietBoard);
  swipe(0, 0, 1, 0);
  waitForGameOver();
  backend.advance(0.5);
  EXPECT_EQ(canvasChild("missionShade"), nullptr) << "no shade before the panel";
  EXPECT_TRUE(game->getCookiesLayer()->isVisible());
  tap(find("popupGameOverLayer/buttonGameOverPlayNextOrRetry"));  // RETRY
  backend.advance(0.4);
  EXPECT_EQ(text("popupMissionLayer/missionTitle"), "Level 3");
  EXPECT_FALSE(game->getCookiesLayer()->isVisible());
  engine::Node* shade = canvasChild("missionShade");
  ASSERT_NE(shade, nullptr);
  EXPECT_GE(shade->getOpacity(), 120);
  EXPECT_LT(shade->getOpacity(), 255) << "dimmed, not blacked out";
  EXPECT_LT(shade->getLocalZOrder(), canvasChild("popupMissionLayer")->getLocalZOrder());
  EXPECT_GE(shade->getLocalZOrder(), canvasChild("TopPanel")->getLocalZOrder());
  // The old score is under the shade: darker than the bar's white box around it.
  const engine::Vec2 scoreBox = find("TopPanel")->convertToWorldSpace({390, 128});
  const auto under = backend.pixelAtDesign(scoreBox);
  EXPECT_LT(under.r + under.g + under.b, 3 * 200);
  // Another showing, as after the next level's end, still has one shade.
  tap(find("popupMissionLayer/buttonMissionOK"));
  backend.advance(1.0);
  EXPECT_EQ(engine::Director::shared().getRunningScene()->getChildByName("Canvas")->getChildByName("missionShade"),
            nullptr)
      << "the new attempt starts undimmed";
}

// The shuffle button and the pause panel's buy button say what they cost, in a font that has the
// star.
TEST_F(PlaySceneTest, TheShuffleAndBuyButtonsShowTheirPriceInStars) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  for (const char* price : {"TopPanel/shufflePrice", "popupPauseLayer/pausePrice"}) {
    SCOPED_TRACE(price);
    EXPECT_EQ(text(price), "4 \u2605");
    EXPECT_EQ(dynamic_cast<engine::Label*>(find(price))->getFontPath(), "res/Price.ttf");
  }
  // The price lies on its button.
  const Box shuffle = boxOf(find("TopPanel/buttonShuffle"));
  const Box shufflePrice = boxOf(find("TopPanel/shufflePrice"));
  EXPECT_GE(shufflePrice.left, shuffle.left);
  EXPECT_LE(shufflePrice.right, shuffle.right);
  EXPECT_GE(shufflePrice.bottom, shuffle.bottom);
  EXPECT_GT(shufflePrice.bottom, cell(0, 8).y + 54) << "clear of the top row of a full board";
  const Box get = boxOf(find("popupPauseLayer/buttonPauseGet"));
  const Box getPrice = boxOf(find("popupPauseLayer/pausePrice"));
  EXPECT_GE(getPrice.left, get.left);
  EXPECT_LE(getPrice.right, get.right);

  // The font draws the star itself, not the hollow box of a missing letter: on a white screen
  // the middle of the star is ink, the middle of a letter no font has is paper.
  auto page = engine::Scene::create();
  page->addChild(engine::LayerColor::create({255, 255, 255, 255}, {1080, 1920}));
  auto star = engine::Label::create("\u2605", "res/Price.ttf", 300);
  auto missing = engine::Label::create("\uE000", "res/Price.ttf", 300);
  for (const auto& label : {star, missing}) {
    label->setTextColor({0, 0, 0, 255});
    page->addChild(label);
  }
  star->setPosition(300, 960);
  missing->setPosition(780, 960);
  engine::Director::shared().reset();
  engine::Director::shared().runWithScene(page);
  backend.stepFrames(1);
  auto inkAround = [this](const engine::Label& label) {
    const engine::Size size = label.getContentSize();
    const engine::Vec2 middle = label.convertToWorldSpace({size.width / 2, size.height / 2});
    int ink = 0;
    for (const engine::Vec2 step : {engine::Vec2{0, 0}, {-16, 0}, {16, 0}, {0, -16}, {0, 16}}) {
      const auto p = backend.pixelAtDesign(middle + step);
      if (p.r + p.g + p.b < 3 * 128) ++ink;
    }
    return ink;
  };
  EXPECT_EQ(inkAround(*star), 5) << "the star is drawn";
  EXPECT_EQ(inkAround(*missing), 0) << "a missing letter is a hollow box: the check tells the two apart";
}

// "-120/110" reads as a fraction: a negative score stands alone in the warning colour with the
// target apart from it, and a score back at 0 or above reads as before.
TEST_F(PlaySceneTest, ANegativeScoreStandsApartFromTheTargetInTheWarningColour) {
  writeLevel(1, threeRows, movesGoals(20, 5000));
  play(1);
  auto* scoreLabel = dynamic_cast<engine::Label*>(find("TopPanel/scoreAndTargetLabel"));
  const engine::Color4B ink = scoreLabel->getTextColor();
  EXPECT_EQ(text("TopPanel/scoreAndTargetLabel"), "0/5000");
  EXPECT_FALSE(find("TopPanel/targetLabel")->isVisible());

  setBoard(cascadeBoard);
  swipe(2, 0, 1, 0);
  ASSERT_TRUE(waitForInput());
  ASSERT_LT(game->getScore(), 0);
  EXPECT_EQ(text("TopPanel/scoreAndTargetLabel"), std::to_string(game->getScore()));
  EXPECT_EQ(scoreLabel->getTextColor(), (engine::Color4B{206, 62, 72, 255}));
  ASSERT_TRUE(find("TopPanel/targetLabel")->isVisible());
  EXPECT_EQ(text("TopPanel/targetLabel"), "target 5000");
  const Box shown = boxOf(scoreLabel);
  const Box target = boxOf(find("TopPanel/targetLabel"));
  EXPECT_LT(shown.right, target.left) << "apart";
  // Both inside the bar's score box (330 to 750 across the bar).
  const float barLeft = boxOf(find("TopPanel")).left;
  EXPECT_GT(shown.left, barLeft + 330);
  EXPECT_LT(target.right, barLeft + 750);
  snapshot("top-bar-negative-score");

  setBoard(runOfFourBoard);
  swipe(2, 0, 0, 1);
  ASSERT_TRUE(waitForInput());
  ASSERT_GE(game->getScore(), 0);
  EXPECT_EQ(text("TopPanel/scoreAndTargetLabel"), std::to_string(game->getScore()) + "/5000");
  EXPECT_EQ(scoreLabel->getTextColor(), ink);
  EXPECT_FALSE(find("TopPanel/targetLabel")->isVisible());
  EXPECT_NEAR(boxOf(scoreLabel).left + boxOf(scoreLabel).right, 2 * (barLeft + 540), 2) << "centred again";
}
