// One turn on the model, step by step and whole, and the swaps a player may make.

#include "PlayerStats.h"
#include "TestSupport.h"
#include "Turn.h"
#include "engine/Random.h"

namespace {

// Swapping (2,0) with (3,0) makes three Croissants in row 0; when they are gone the pieces
// above fall and line up three SugarCookies in row 1, columns 2 to 4.
const std::vector<std::string> cascadeBoard = {"114156234", "235662345", "346123456"};

// The step kinds as letters: S swap, R removal with runs, r a still removal, F fall,
// N new pieces, E end.
std::string kindsOf(const std::vector<Turn::Step>& steps) {
  std::string text;
  for (const auto& step : steps) {
    switch (step.kind) {
      case Turn::StepKind::Swap: text += 'S'; break;
      case Turn::StepKind::Removal: text += step.chains.empty() ? 'r' : 'R'; break;
      case Turn::StepKind::Fall: text += 'F'; break;
      case Turn::StepKind::Refill: text += 'N'; break;
      case Turn::StepKind::End: text += 'E'; break;
    }
  }
  return text;
}

}  // namespace

TEST_F(BoardTest, ATurnSwapsRemovesFallsRefillsUntilStillThenEnds) {
  makeLevel(cascadeBoard);
  engine::Random::shared().seed(3);
  Turn turn(*level, Swap(level->cookieAtColumn(2, 0), level->cookieAtColumn(3, 0)));
  ASSERT_TRUE(turn.isAllowed());
  std::vector<Turn::Step> steps;
  while (!turn.isOver()) steps.push_back(turn.next());

  const std::string kinds = kindsOf(steps);
  ASSERT_GE(kinds.size(), 9u) << kinds;
  // The swap's run, then the one the fall lined up, then whatever the new pieces brought.
  EXPECT_EQ(kinds.substr(0, 7), "SRFNRFN") << kinds;
  EXPECT_EQ(kinds.substr(kinds.size() - 2), "rE") << kinds;
  for (size_t i = 1; i + 2 < kinds.size(); i += 3) EXPECT_EQ(kinds.substr(i, 3), "RFN") << kinds;

  // The first removal is the three Croissants at the multiplier of 1; the second the three
  // SugarCookies at 2: the multiplier runs on across the removals of one turn.
  ASSERT_EQ(steps[1].chains.size(), 1u);
  EXPECT_EQ(steps[1].chains[0]->length(), 3u);
  EXPECT_EQ(steps[1].chains[0]->firstCookie()->getCookieType().getType(), 1);
  EXPECT_EQ(steps[1].chains[0]->getScore(), -15);
  ASSERT_EQ(steps[4].chains.size(), 1u);
  EXPECT_EQ(steps[4].chains[0]->firstCookie()->getCookieType().getType(), 6);
  EXPECT_EQ(steps[4].chains[0]->firstCookie()->getRow(), 1);
  EXPECT_EQ(steps[4].chains[0]->getScore(), -30);
  // Columns 0 to 2 each lost their bottom piece: two pieces fall a row each, lowest first, and
  // one new piece fills the top.
  ASSERT_EQ(steps[2].columns.size(), 3u);
  for (const auto& column : steps[2].columns) {
    ASSERT_EQ(column.size(), 2u);
    EXPECT_EQ(column[0]->getRow(), 0);
    EXPECT_EQ(column[1]->getRow(), 1);
  }
  ASSERT_EQ(steps[3].columns.size(), 3u);
  for (const auto& column : steps[3].columns) EXPECT_EQ(column.size(), 1u);

  // The end: the multiplier back to 1, the possible swaps those of the still board.
  EXPECT_EQ(level->getComboMultiplier(), 1);
  const auto found = level->getPossibleSwaps();
  level->detectPossibleSwap();
  EXPECT_EQ(found.size(), level->getPossibleSwaps().size());
  EXPECT_TRUE(level->detectHorizontalMatches().empty());
  EXPECT_TRUE(level->detectVerticalMatches().empty());

  // Over is over: asking again plays nothing.
  const auto still = board();
  EXPECT_EQ(turn.next().kind, Turn::StepKind::End);
  EXPECT_EQ(board(), still);
}

TEST_F(BoardTest, ASwapThatMakesNoRunStaysMadeAndEndsTheTurn) {
  makeLevel(quietBoard());
  auto a = level->cookieAtColumn(0, 0), b = level->cookieAtColumn(1, 0);
  const Turn::Played turn = Turn::play(*level, Swap(a, b));
  EXPECT_TRUE(turn.allowed);
  EXPECT_EQ(kindsOf(turn.steps), "SrE");
  EXPECT_EQ(turn.score, 0);
  EXPECT_EQ(turn.removals, 0);
  EXPECT_EQ(level->cookieAtColumn(1, 0), a);
  EXPECT_EQ(level->cookieAtColumn(0, 0), b);
}

// play() counts what the turn's chains scored, runs of three against it, and the collectable
// runs; the board it leaves is full and still.
TEST_F(BoardTest, AWholeTurnAddsUpItsChains) {
  makeLevel(quietBoard());
  engine::SettingsStore::shared().setInt(PlayerStats::kCurrentCollectableType, 2);
  int turnsWithTwoRemovals = 0;
  for (int seed = 1; seed <= 40; ++seed) {
    engine::Random::shared().seed(seed);
    level->shuffle();
    const Turn::Played turn = Turn::play(*level, level->getPossibleSwaps().back());
    int score = 0, collected = 0, removals = 0;
    for (const auto& step : turn.steps) {
      removals += step.kind == Turn::StepKind::Removal && !step.chains.empty();
      for (const auto& chain : step.chains) {
        score += chain->getScore();
        collected += chain->getCollectableScore();
      }
    }
    EXPECT_EQ(turn.score, score);
    EXPECT_EQ(turn.collected, collected);
    EXPECT_EQ(turn.removals, removals);
    turnsWithTwoRemovals += removals >= 2;
    for (const auto& row : board()) EXPECT_EQ(row.find('.'), std::string::npos);
  }
  EXPECT_GT(turnsWithTwoRemovals, 0);  // cascades were among them
}

// A player swaps two pieces of the board that share a side; nothing else is a swap, and a
// refused one leaves the board as it was.
TEST_F(BoardTest, OnlyNeighbouringPiecesOnTheBoardMayBeSwapped) {
  // Row 0 has a hole at column 4 and an empty cell at column 6.
  makeLevel({"1234#6.12", "456123456", "231564231"});
  const struct {
    const char* what;
    int columnA, rowA, columnB, rowB;
    bool allowed;
  } cases[] = {
      {"side by side", 0, 0, 1, 0, true},
      {"one above the other", 2, 1, 2, 2, true},
      {"the other way round", 1, 0, 0, 0, true},
      {"diagonal", 0, 0, 1, 1, false},
      {"two apart", 0, 0, 2, 0, false},
      {"itself", 3, 1, 3, 1, false},
      {"onto a hole", 3, 0, 4, 0, false},
      {"onto an empty cell", 5, 0, 6, 0, false},
      {"past the right edge", 8, 1, 9, 1, false},
      {"past the bottom", 0, 0, 0, -1, false},
      {"past the top", 0, 8, 0, 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Level::areNeighbours(c.columnA, c.rowA, c.columnB, c.rowB),
              std::abs(c.columnA - c.columnB) + std::abs(c.rowA - c.rowB) == 1);
    const std::optional<Swap> swap = level->swapBetween(c.columnA, c.rowA, c.columnB, c.rowB);
    ASSERT_EQ(swap.has_value(), c.allowed);
    if (!swap) continue;
    EXPECT_EQ(swap->cookieA, level->cookieAtColumn(c.columnA, c.rowA));
    EXPECT_EQ(swap->cookieB, level->cookieAtColumn(c.columnB, c.rowB));
    EXPECT_TRUE(level->allowsSwap(*swap));
  }

  // Pieces that are not where the grid holds them, or no piece at all, make no turn.
  const auto before = board();
  auto stray = std::make_shared<Cookie>(1, 1, CookieType(3));  // says (1,1), is on no board
  const Swap refused[] = {
      Swap(level->cookieAtColumn(0, 1), stray),
      Swap(level->cookieAtColumn(0, 0), nullptr),
      Swap(level->cookieAtColumn(0, 0), level->cookieAtColumn(1, 1)),
  };
  for (const Swap& swap : refused) {
    EXPECT_FALSE(level->allowsSwap(swap));
    const Turn::Played turn = Turn::play(*level, swap);
    EXPECT_FALSE(turn.allowed);
    EXPECT_TRUE(turn.steps.empty());
    EXPECT_EQ(board(), before);
  }
}
