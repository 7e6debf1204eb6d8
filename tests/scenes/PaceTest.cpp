// The player's pace in the play scene: fast turns play a turn in half the time and deal the
// same boards; reduced motion fades the panels where they rest and stills the hint.

#include "PlaySceneFixture.h"

namespace {

const std::string movesGoals(int moves, int target) {
  return "\"targetScore\":" + std::to_string(target) + ",\"moves\":" + std::to_string(moves) +
         ",\"time\":0,\"isTimed\":0";
}
const std::vector<std::string> threeRows = {".........", ".........", "........."};
// Swapping (2,0) with (3,0) makes three Croissants in row 0; the fall then lines up three
// SugarCookies in row 1: a cascade, with removals, falls, refills and pop-ups.
const std::vector<std::string> cascadeBoard = {"114156234", "235662345", "346123456"};
// Swapping (2,0) up with (2,1) makes a run of four Cupcakes in row 0.
const std::vector<std::string> runOfFourBoard = {"224216135", "312453246", "456132561"};

std::string kindsOn(const Level& level) {
  std::string text;
  for (const auto& piece : level.getCookieGrid()->getArray()) text += piece ? char('0' + piece->getCookieType().getType()) : '.';
  return text;
}

}  // namespace

class PaceTest : public PlaySceneTest {
 protected:
  struct Turn {
    int frames = 0;  // from the swipe's end until the board takes input again
    std::string board;
    int score = 0;
  };
  Turn playCascade(bool fast) {
    PlayerStats::setFastTurns(fast);
    engine::Random::shared().seed(29);
    writeLevel(1, threeRows, movesGoals(20, 5000));
    play(1);
    setBoard(cascadeBoard);
    swipe(2, 0, 1, 0);
    Turn turn;
    while (!game->acceptsBoardInput() && turn.frames < 1200) {
      backend.stepFrames(1);
      ++turn.frames;
    }
    turn.board = kindsOn(*game->getLevel());
    turn.score = game->getScore();
    return turn;
  }
  // Whether the panel sat anywhere but in the middle or out of view above during the frames.
  bool slides(engine::Node* panel, int frames, float out) {
    bool between = false;
    for (int i = 0; i < frames; ++i) {
      const float y = panel->getPositionY();
      between = between || (y != 960 && y != out);
      backend.stepFrames(1);
    }
    return between;
  }
};

TEST_F(PaceTest, FastTurnsTakeHalfTheTimeOfANormalTurnAndDealTheSameBoards) {
  const Turn normal = playCascade(false);
  const Turn fast = playCascade(true);
  ASSERT_LT(normal.frames, 1200);
  EXPECT_GT(normal.frames, 120) << "a cascade takes seconds at the normal pace";
  EXPECT_NEAR(fast.frames * 2, normal.frames, 3) << "normal " << normal.frames << " frames, fast " << fast.frames;
  EXPECT_EQ(fast.board, normal.board) << "the same seed deals the same refills";
  EXPECT_EQ(fast.score, normal.score);
  EXPECT_GE(count("chains size: 1"), 4) << "both turns cascaded";
}

TEST_F(PaceTest, ReducedMotionFadesThePanelsInPlaceAndTheHintHighlightsWithoutPulsing) {
  PlayerStats::setReducedMotion(true);
  writeLevel(1, threeRows, movesGoals(20, 1));
  play(1);
  setBoard(runOfFourBoard);
  engine::Node* pause = canvasChild("popupPauseLayer");
  const float hidden = pause->getPositionY();
  ASSERT_TRUE(backend.pressBack());
  EXPECT_FALSE(slides(pause, 24, hidden)) << "the pause panel appears in place";
  EXPECT_FLOAT_EQ(pause->getPositionY(), 960);
  EXPECT_EQ(pause->getOpacity(), 255);
  ASSERT_TRUE(backend.pressBack());
  EXPECT_FALSE(slides(pause, 24, 960 + 3000)) << "and goes without sliding";

  backend.advance(8.2);
  const auto hinted = game->getHintedPieces();
  ASSERT_EQ(hinted.size(), 2u);
  for (const auto& piece : hinted) {
    EXPECT_FALSE(pulsing(piece));
    EXPECT_NE(piece->getSprite()->getChildByName(GameScene::hintHighlightName), nullptr) << "it wears the highlight";
  }
  snapshot("hint-reduced-motion");
  for (int i = 0; i < 90; ++i) {
    backend.stepFrames(1);
    ASSERT_FLOAT_EQ(hinted[0]->getSprite()->getScale(), 1.0f) << "frame " << i;
  }
  backend.tap(cell(8, 2));
  EXPECT_EQ(hinted[0]->getSprite()->getChildByName(GameScene::hintHighlightName), nullptr) << "a touch puts it away";

  swipe(2, 0, 0, 1);
  waitForGameOver();
  ASSERT_TRUE(game->getIsGameOver());
  engine::Node* end = canvasChild("popupGameOverLayer");
  EXPECT_FALSE(slides(end, 24, end->getPositionY())) << "the end panel appears in place";
  EXPECT_FLOAT_EQ(end->getPositionY(), 960);
}
