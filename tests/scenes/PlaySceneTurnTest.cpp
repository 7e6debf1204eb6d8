// The play scene plays the model's turn. Swiped through the real touch path, the scene ends
// every turn on the board, score and collectable count that the model's own turn reaches for
// the same swaps from the same seed, and it animates the same removals in the same order.

#include <cstdint>
#include <optional>

#include "PlaySceneFixture.h"
#include "SwapChooser.h"
#include "Turn.h"

namespace {

const std::vector<std::string> fullBoard(9, ".........");
const std::vector<std::string> diamond = {"####.####", "###...###", "##.....##", "#.......#", ".........",
                                          "#.......#", "##.....##", "###...###", "####.####"};
// Holes inside columns: the pieces above them fall past them.
const std::vector<std::string> holedColumns = {".........", "..##.##..", ".........", "...#.#...", ".........",
                                               ".........", "#.......#", ".........", "........."};

std::string kindsOn(const Level& level) {
  std::string text;
  for (const auto& piece : level.getCookieGrid()->getArray()) text += piece ? char('0' + piece->getCookieType().getType()) : '.';
  return text;
}

// The same pieces, in the same cells, on another level of the same shape.
void copyPieces(const Level& from, Level& to) {
  for (int row = 0; row < Level::numRows; ++row) {
    for (int column = 0; column < Level::numColumns; ++column) {
      const auto piece = from.cookieAtColumn(column, row);
      if (piece) to.getCookieGrid()->insert(column, row, std::make_shared<Cookie>(column, row, piece->getCookieType()));
    }
  }
}

struct Move {
  int columnA, rowA, columnB, rowB;
  bool operator==(const Move& other) const {
    return columnA == other.columnA && rowA == other.rowA && columnB == other.columnB && rowB == other.rowB;
  }
};

Move moveOf(const Swap& swap) {
  return {swap.cookieA->getCol(), swap.cookieA->getRow(), swap.cookieB->getCol(), swap.cookieB->getRow()};
}

}  // namespace

TEST_F(PlaySceneTest, TheScenesTurnIsTheModelsTurnForTheSameSwapsAndSeed) {
  const std::string moves = "\"targetScore\":1000000,\"moves\":50,\"time\":0,\"isTimed\":0";
  const std::string clock = "\"targetScore\":1000000,\"moves\":0,\"time\":900,\"isTimed\":1";
  const struct {
    const char* what;
    const std::vector<std::string>& shape;
    const std::string& goals;
    std::uint64_t seed;
    int collectableKind;
  } cases[] = {
      {"full board", fullBoard, moves, 7, 1},
      {"full board, another seed", fullBoard, moves, 18, 4},
      {"diamond", diamond, moves, 3, 2},
      {"holes inside columns", holedColumns, moves, 5, 6},
      {"timed", holedColumns, clock, 11, 3},
  };
  constexpr int turns = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeLevel(2, c.shape, c.goals);
    play(2, c.collectableKind);
    ASSERT_TRUE(game->getLoadError().empty()) << game->getLoadError();

    // The model's twin: the level's own file, the scene's dealt board, and from here one seed.
    auto twinCookies = std::make_shared<Level::CookieGrid>(9, 9);
    auto twinTiles = std::make_shared<Level::TileGrid>(9, 9);
    Level twin(twinCookies, twinTiles, "Levels/Level_2.json");
    copyPieces(*game->getLevel(), twin);
    twin.detectPossibleSwap();
    ASSERT_EQ(kindsOn(twin), kindsOn(*game->getLevel()));

    engine::Random::shared().seed(c.seed);
    logLines.clear();
    std::vector<Move> played;
    for (int t = 0; t < turns; ++t) {
      ASSERT_TRUE(waitForInput()) << "turn " << t;
      const std::optional<Swap> swap = SwapChooser::chooseSwap(*game->getLevel());
      ASSERT_TRUE(swap.has_value());
      const Move move = moveOf(*swap);
      played.push_back(move);
      swipe(move.columnA, move.rowA, move.columnB - move.columnA, move.rowB - move.rowA);
      ASSERT_FALSE(game->acceptsBoardInput()) << "the swipe made no turn, turn " << t;
    }
    ASSERT_TRUE(waitForInput());
    std::vector<std::string> sceneRemovals;
    for (const auto& line : logLines) {
      if (line.rfind("chains size: ", 0) == 0) sceneRemovals.push_back(line);
    }

    engine::Random::shared().seed(c.seed);
    int score = 0, collected = 0;
    std::vector<std::string> modelRemovals;
    for (int t = 0; t < turns; ++t) {
      const std::optional<Swap> swap = SwapChooser::chooseSwap(twin);
      ASSERT_TRUE(swap.has_value());
      ASSERT_TRUE(moveOf(*swap) == played[static_cast<size_t>(t)]) << "turn " << t;
      const Turn::Played turn = Turn::play(twin, *swap);
      ASSERT_TRUE(turn.allowed);
      score += turn.score;
      collected += turn.collected;
      for (const auto& step : turn.steps) {
        if (step.kind == Turn::StepKind::Removal) modelRemovals.push_back("chains size: " + std::to_string(step.chains.size()));
      }
    }

    EXPECT_EQ(kindsOn(*game->getLevel()), kindsOn(twin));
    EXPECT_EQ(game->getScore(), score);
    EXPECT_EQ(game->getCollectableScore(), collected);
    EXPECT_EQ(sceneRemovals, modelRemovals);
    EXPECT_EQ(game->getLevel()->getPossibleSwaps().size(), twin.getPossibleSwaps().size());
    EXPECT_EQ(game->getLevel()->getComboMultiplier(), 1);
    if (!game->getLevel()->hasTimer()) {
      EXPECT_EQ(game->getCountdownValue(), 50 - turns);
    }
    // Every piece has its image, in its own cell, once the turns are over.
    for (const auto& piece : game->getLevel()->getCookieGrid()->getArray()) {
      if (!piece) continue;
      ASSERT_NE(piece->getSprite(), nullptr);
      EXPECT_EQ(piece->getSprite()->getPosition(), game->pointForColumn(piece->getCol(), piece->getRow()));
    }
  }
}

// Paused while its swap glides, a turn that makes no run halts on the still board it found;
// resumed, it ends once: one move counted, the board's possible swaps found again.
TEST_F(PlaySceneTest, ATurnHaltedOnItsStillBoardEndsOnceWhenResumed) {
  writeLevel(1, {".........", ".........", "........."},
             "\"targetScore\":5000,\"moves\":20,\"time\":0,\"isTimed\":0");
  play(1);
  setBoard({"123456123", "456123456", "231564231"});  // swapping (0,0) with (1,0) makes no run
  logLines.clear();
  swipe(0, 0, 1, 0);
  tap(find("TopPanel/buttonPause"));
  backend.advance(2.0);
  EXPECT_EQ(count("chains size: 0"), 1);
  EXPECT_FALSE(game->acceptsBoardInput());
  EXPECT_EQ(game->getCountdownValue(), 20);

  tap(find("popupPauseLayer/buttonPauseResumePlay"));
  ASSERT_TRUE(waitForInput());
  backend.advance(2.0);
  EXPECT_EQ(count("chains size: 0"), 2);  // the board looked at again on resuming, and still
  EXPECT_EQ(game->getCountdownValue(), 19);
  const auto found = game->getLevel()->getPossibleSwaps().size();
  game->getLevel()->detectPossibleSwap();
  EXPECT_EQ(found, game->getLevel()->getPossibleSwaps().size());
  EXPECT_EQ(game->getLevel()->getComboMultiplier(), 1);
  EXPECT_EQ(game->getLevel()->cookieAtColumn(1, 0)->getCookieType().getType(), 1);  // the swap stays made
}
