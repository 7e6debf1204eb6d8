// Scoring with the combo multiplier, exchanging pieces, falling and refill.

#include "PlayerStats.h"
#include "TestSupport.h"
#include "Turn.h"
#include "engine/Random.h"

namespace {

// Exercises the rules of a turn on the board model without any drawing: scoring chains, swapping,
// letting pieces fall, refilling. Scoring tests pass in hand-made chains that need not lie on the
// board, while the others set up a grid from text rows, the first being row 0 at the bottom.
// Random draws come from one shared generator, so loops reseed it to cover many sequences that can
// be repeated. The multiplier lives in the level and outlasts a scoring call, so tests reset it
// where they need a known start.
std::shared_ptr<Chain> chainOf(int length, int kind) {
  auto chain = std::make_shared<Chain>();
  for (int i = 0; i < length; ++i) chain->addCookie(std::make_shared<Cookie>(i, 0, CookieType(kind)));
  return chain;
}

// Keeps the order of the columns and of the pieces within each, so a comparison checks the order
// in which pieces were handled as well as where they ended up.
std::vector<std::vector<int>> rowsOf(const Level::ColumnLists& columns) {
  std::vector<std::vector<int>> rows;
  for (const auto& column : columns) {
    rows.emplace_back();
    for (const auto& piece : column) rows.back().push_back(piece->getRow());
  }
  return rows;
}

}  // namespace

TEST_F(BoardTest, RunsOfThreeCostPointsAndLongerRunsEarnWithTheMultiplier) {
  makeLevel(quietBoard());
  // One draw of 90..100 per long chain, times (length - 3), times the multiplier.
  for (int seed = 0; seed < 30; ++seed) {
    engine::Random::shared().seed(seed);
    level->resetComboMultiplier();
    auto three = chainOf(3, 1), four = chainOf(4, 2), five = chainOf(5, 3);
    // The order of the chains matters, as each one raises the multiplier for the next: -15 x 1 for
    // the three, draw x 1 x 2 for the four, draw x 2 x 3 for the five, which leaves it at 4.
    level->calculateScores({three, four, five});
    EXPECT_EQ(three->getScore(), -15);
    EXPECT_GE(four->getScore(), 90 * 2);
    EXPECT_LE(four->getScore(), 100 * 2);
    EXPECT_EQ(five->getScore() % 6, 0);  // draw x 2 x 3
    EXPECT_GE(five->getScore(), 90 * 2 * 3);
    EXPECT_LE(five->getScore(), 100 * 2 * 3);
    EXPECT_EQ(level->getComboMultiplier(), 4);
  }
  level->resetComboMultiplier();
  auto a = chainOf(3, 1), b = chainOf(3, 2), c = chainOf(3, 3);
  level->calculateScores({a, b, c});
  // Even a run of three, which costs points, raises the multiplier, so the cost grows to 15 x 2
  // and then 15 x 3.
  EXPECT_EQ(std::vector<int>({a->getScore(), b->getScore(), c->getScore()}), std::vector<int>({-15, -30, -45}));
  EXPECT_EQ(level->getComboMultiplier(), 4);
  level->resetComboMultiplier();
  EXPECT_EQ(level->getComboMultiplier(), 1);
}

TEST_F(BoardTest, OnlyRunsOfFourOrMoreOfTheCollectableKindCountForTheGoalAndTheStatistics) {
  makeLevel(quietBoard());
  engine::SettingsStore::shared().setInt(PlayerStats::kCurrentCollectableType, 4);
  auto threeDonuts = chainOf(3, 4), fourDonuts = chainOf(4, 4), fourCupcakes = chainOf(4, 2);
  level->calculateScores({threeDonuts, fourDonuts, fourCupcakes});
  EXPECT_EQ(threeDonuts->getCollectableScore(), 0);
  EXPECT_EQ(fourDonuts->getCollectableScore(), 1);
  EXPECT_EQ(fourCupcakes->getCollectableScore(), 0);
  // Two chains of kind 4 were scored but only the run of four is counted. Kind 2 below is counted
  // too, though it is not the collectable kind: that choice affects only the goal.
  EXPECT_EQ(PlayerStats::getChainValueForCookieType(CookieType(4)), 1);
  EXPECT_EQ(PlayerStats::getChainValueForCookieType(CookieType(2)), 1);
}

TEST_F(BoardTest, ACascadeKeepsRaisingTheMultiplierUntilTheTurnEnds) {
  // Row 0 holds a run of three, row 1 a run of four: the first removal scores -15 then 180..200.
  makeLevel({"111234562", "222213456", "345612345"});
  auto chains = level->removeMatches();
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0]->getScore(), -15);
  EXPECT_GE(chains[1]->getScore(), 180);
  EXPECT_LE(chains[1]->getScore(), 200);
  // Removing matches leaves the multiplier raised, so chains formed by the following fall would
  // start at 3.
  EXPECT_EQ(level->getComboMultiplier(), 3);
}

TEST_F(BoardTest, SwappingTwiceRestoresTheGridAndThePieces) {
  makeLevel(quietBoard());
  const auto before = board();
  auto a = level->cookieAtColumn(3, 3), b = level->cookieAtColumn(3, 4);
  Swap swap(a, b);
  level->performSwap(swap);
  EXPECT_EQ(level->cookieAtColumn(3, 3), b);
  EXPECT_EQ(level->cookieAtColumn(3, 4), a);
  EXPECT_EQ(std::make_pair(a->getCol(), a->getRow()), std::make_pair(3, 4));
  EXPECT_EQ(std::make_pair(b->getCol(), b->getRow()), std::make_pair(3, 3));
  // The same swap object undoes itself, since it names the two pieces and not their cells.
  level->performSwap(swap);
  EXPECT_EQ(board(), before);
  EXPECT_EQ(std::make_pair(a->getCol(), a->getRow()), std::make_pair(3, 3));
}

TEST_F(BoardTest, PiecesFallOverAHoleAndNewOnesDropInFromTheTop) {
  // Column 0 from the bottom: a piece in row 0, empty cells in rows 1 and 2, a hole in row 3,
  // pieces in rows 4 to 8. The other columns are full and untouched.
  std::vector<std::string> rows = quietBoard();
  rows[1][0] = '.';
  rows[2][0] = '.';
  rows[3][0] = '#';
  makeLevel(rows);
  // The pieces are remembered before the fall, so the checks can tell that the very same objects
  // moved and were not replaced.
  std::vector<std::shared_ptr<Cookie>> falling;
  for (int r = 4; r < 9; ++r) falling.push_back(level->cookieAtColumn(0, r));

  auto fallen = level->fillHoles();
  ASSERT_EQ(fallen.size(), 1u);
  EXPECT_EQ(fallen[0], falling);
  // Rows 4 and 5 drop to 1 and 2, the hole in row 3 is passed over, and rows 6, 7 and 8 land on 4,
  // 5 and 6. Columns where nothing moved have no list.
  EXPECT_EQ(rowsOf(fallen), (std::vector<std::vector<int>>{{1, 2, 4, 5, 6}}));
  for (const auto& piece : falling) EXPECT_EQ(level->cookieAtColumn(0, piece->getRow()), piece);

  auto created = level->topUpCookies();
  // The fall left rows 7 and 8 empty; new pieces are listed from the top down.
  EXPECT_EQ(rowsOf(created), (std::vector<std::vector<int>>{{8, 7}}));
  for (const auto& piece : created[0]) EXPECT_EQ(level->cookieAtColumn(0, piece->getRow()), piece);
  EXPECT_EQ(level->cookieAtColumn(0, 3), nullptr);

  // On a full board both steps return nothing, the sign that it has settled.
  EXPECT_TRUE(level->fillHoles().empty());
  EXPECT_TRUE(level->topUpCookies().empty());
}

TEST_F(BoardTest, NewPiecesNeverFollowOneOfTheirOwnKindEvenAcrossColumns) {
  for (int seed = 0; seed < 20; ++seed) {
    // New grids for each seed, so that no piece from the previous refill takes up a cell.
    cookies = std::make_shared<Level::CookieGrid>(9, 9);
    tiles = std::make_shared<Level::TileGrid>(9, 9);
    makeLevel({".........", ".........", "....#....", "........."});
    engine::Random::shared().seed(seed);
    auto created = level->topUpCookies();
    // Declared outside the column loop, so the first piece of a column is compared with the last
    // one of the column before.
    int previous = 0, count = 0;
    for (const auto& column : created) {
      for (const auto& piece : column) {
        EXPECT_NE(piece->getCookieType().getType(), previous);
        previous = piece->getCookieType().getType();
        ++count;
      }
    }
    // Four rows of nine cells, less the one hole.
    EXPECT_EQ(count, 35);
  }
}

// One whole turn on the model: swap, then removal, fall and refill until the board is still.
TEST_F(BoardTest, AWholeTurnEndsOnAStillFullBoard) {
  makeLevel(quietBoard());
  for (int seed = 0; seed < 50; ++seed) {
    engine::Random::shared().seed(seed);
    level->shuffle();
    // Taking the first swap needs the list to have one, so this relies on the shuffle leaving a
    // possible move.
    const Turn::Played turn = Turn::play(*level, level->getPossibleSwaps().front());
    EXPECT_GE(turn.removals, 1);
    EXPECT_EQ(level->getComboMultiplier(), 1);
    EXPECT_TRUE(level->detectHorizontalMatches().empty());
    for (int r = 0; r < 9; ++r) {
      for (int c = 0; c < 9; ++c) {
        auto piece = level->cookieAtColumn(c, r);
        ASSERT_NE(piece, nullptr);
        // Position is held twice, in the grid and in the piece itself, and swap, fall and refill
        // must each update both.
        EXPECT_EQ(std::make_pair(piece->getCol(), piece->getRow()), std::make_pair(c, r));
      }
    }
  }
}
