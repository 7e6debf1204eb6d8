// Filling the board, possible swaps and runs.

#include "TestSupport.h"
#include "engine/Random.h"

namespace {

// Sets up small boards from rows of text and compares what the level fills, finds or removes with
// exact cells, written as (column, row). The first text row is row 0, the bottom of the board, and
// rows or columns left out of the text are holes. The level works on the grids held by the
// fixture, so a test can replace them before makeLevel or write to them afterwards. Cells and
// chains are compared as ordered lists, so the order of detection is tested along with the
// content. Tests that fill at random seed the shared generator first.
std::vector<std::pair<int, int>> cellsOf(const Chain& chain) {
  std::vector<std::pair<int, int>> cells;
  for (const auto& piece : chain.getCookies()) cells.emplace_back(piece->getCol(), piece->getRow());
  return cells;
}

using Cells = std::vector<std::pair<int, int>>;

}  // namespace

TEST_F(BoardTest, FreshFillingsHaveNoRunAndShuffleAlwaysLeavesAPossibleSwap) {
  // Full board, a board with holes, and a narrow corridor.
  const std::vector<std::vector<std::string>> shapes = {
      quietBoard(),
      {"..#......", ".#.#.#.#.", ".........", "...###...", ".........", "#.......#", ".........", "..#...#..", "........."},
      {"###...###", "###...###", "###...###", "###...###", "###...###"},
  };
  for (const auto& shape : shapes) {
    // New grids must be in place before makeLevel, so that a shape starts without the pieces and
    // tiles of the one before it.
    cookies = std::make_shared<Level::CookieGrid>(9, 9);
    tiles = std::make_shared<Level::TileGrid>(9, 9);
    makeLevel(shape);
    for (int seed = 0; seed < 40; ++seed) {
      // Ties each filling to a number: every shape is tried with the same 40 seeds on every run.
      engine::Random::shared().seed(seed);
      auto created = level->shuffle();
      // Nothing here calls detectPossibleSwap, so shuffle itself has to leave the list of swaps
      // filled.
      EXPECT_FALSE(level->getPossibleSwaps().empty());
      EXPECT_TRUE(level->detectHorizontalMatches().empty());
      EXPECT_TRUE(level->detectVerticalMatches().empty());
      for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 9; ++c) {
          // Every cell has a piece whose place is its cell; holes stay empty.
          auto piece = level->cookieAtColumn(c, r);
          // Comparing the two null tests catches both errors at once, a piece on a hole and a tile
          // left without a piece.
          ASSERT_EQ(piece != nullptr, level->tileAtColumn(c, r) != nullptr) << c << "," << r;
          if (piece) {
            EXPECT_EQ(std::make_pair(piece->getCol(), piece->getRow()), std::make_pair(c, r));
          }
        }
      }
    }
  }
}

TEST_F(BoardTest, ReshuffleReplacesEveryPieceAndKeepsHolesEmpty) {
  makeLevel({"11#111111", "222222222", "333333333"});
  // The copy keeps the old pieces alive through the shuffle, so a new piece cannot get the address
  // of an old one and be mistaken for it.
  const auto before = cookies->getArray();
  level->shuffle();
  const auto after = cookies->getArray();
  for (size_t i = 0; i < before.size(); ++i) {
    // Holes are null in both arrays and would be found in the second one, so they are skipped.
    if (before[i]) {
      EXPECT_TRUE(std::find(after.begin(), after.end(), before[i]) == after.end());
    }
  }
  EXPECT_EQ(level->cookieAtColumn(2, 0), nullptr);
}

TEST_F(BoardTest, AHoleBreaksARunSoPiecesAcrossItMayShareAKind) {
  makeLevel({"11#1"});
  EXPECT_TRUE(level->detectHorizontalMatches().empty());
  // From (0, 0) the count reaches two pieces and stops at the hole in column 2; the equal piece in
  // column 3 does not make it three.
  EXPECT_FALSE(level->hasChainAt(0, 0));
  // The fill may pick the same kind on both sides of a hole: over many fillings it does.
  bool shared = false;
  for (int seed = 0; seed < 300 && !shared; ++seed) {
    engine::Random::shared().seed(seed);
    // Fills directly rather than through shuffle: three cells split by a hole can never offer a
    // swap that makes a run.
    level->createInitialCookies();
    const int k = level->cookieAtColumn(0, 0)->getCookieType().getType();
    shared = level->cookieAtColumn(1, 0)->getCookieType().getType() == k &&
             level->cookieAtColumn(3, 0)->getCookieType().getType() == k;
  }
  EXPECT_TRUE(shared);
}

TEST_F(BoardTest, ShapeWhereNoSwapCanEverMakeARunGivesUpWithAMessage) {
  // The holes leave only pairs of neighbouring cells, and the middle row separates the upper pairs
  // from the lower ones, so no line of three cells exists.
  makeLevel({"..#..#..#", "#########", "..#..#..#"});
  level->shuffle();
  EXPECT_TRUE(level->getPossibleSwaps().empty());
  EXPECT_TRUE(loggedContaining("no swap can make a run"));
}

TEST_F(BoardTest, RunsAreFoundInRowsAndColumnsWithTheirPiecesInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<Cells> horizontal;
    std::vector<Cells> vertical;
  };
  // In "124444125" the four equal pieces must come out as one chain, not as two overlapping
  // threes. In "121212333" the run ends at the edge, with no different piece after it to close it.
  const std::vector<Case> cases = {
      {"four in columns 2 to 5", {"124444125"}, {{{2, 0}, {3, 0}, {4, 0}, {5, 0}}}, {}},
      {"three at the right edge", {"121212333"}, {{{6, 0}, {7, 0}, {8, 0}}}, {}},
      {"two runs left one first", {"111211125"}, {{{0, 0}, {1, 0}, {2, 0}}, {{4, 0}, {5, 0}, {6, 0}}}, {}},
      {"three at the top of a column",
       {"1", "2", "1", "2", "1", "2", "3", "3", "3"},
       {},
       {{{0, 6}, {0, 7}, {0, 8}}}},
      {"a hole between the second and third", {"55#5"}, {}, {}},
      {"an empty cell breaks a run", {"22.2"}, {}, {}},
      {"L shape shares its corner",
       {"444", "4", "4"},
       {{{0, 0}, {1, 0}, {2, 0}}},
       {{{0, 0}, {0, 1}, {0, 2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cookies = std::make_shared<Level::CookieGrid>(9, 9);
    tiles = std::make_shared<Level::TileGrid>(9, 9);
    makeLevel(c.rows);
    std::vector<Cells> horizontal, vertical;
    for (const auto& chain : level->detectHorizontalMatches()) horizontal.push_back(cellsOf(*chain));
    for (const auto& chain : level->detectVerticalMatches()) vertical.push_back(cellsOf(*chain));
    EXPECT_EQ(horizontal, c.horizontal);
    EXPECT_EQ(vertical, c.vertical);
  }
}

TEST_F(BoardTest, RemovingAnLShapeEmptiesFiveCellsHorizontalChainFirst) {
  makeLevel({"444123", "412", "423", "231"});
  // The corner has to be fetched now, because its cell is empty after the removal.
  auto corner = level->cookieAtColumn(0, 0);
  auto chains = level->removeMatches();
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(cellsOf(*chains[0]), (Cells{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(cellsOf(*chains[1]), (Cells{{0, 0}, {0, 1}, {0, 2}}));
  EXPECT_EQ(chains[0]->firstCookie(), corner);
  EXPECT_EQ(chains[1]->firstCookie(), corner);
  // Three and three cells with a shared corner make five dots. The 2 in row 3 still hangs above
  // the emptied column: removal does not let pieces fall.
  EXPECT_EQ(board(), (std::vector<std::string>{"...123###", ".12######", ".23######", "231######", "#########",
                                               "#########", "#########", "#########", "#########"}));
}

TEST_F(BoardTest, RemovingOnABoardWithoutRunsChangesNothing) {
  makeLevel(quietBoard());
  const auto before = board();
  EXPECT_TRUE(level->removeMatches().empty());
  EXPECT_EQ(board(), before);
  // A removal that finds no chain must not raise the multiplier either.
  EXPECT_EQ(level->getComboMultiplier(), 1);
}

TEST_F(BoardTest, HasChainAtSeesAVerticalRunWhenItsRowHasNone) {
  makeLevel({"123", "456", "153"});
  // Column 1 reads 2, 5, 5 from the bottom; putting a 5 in row 0 completes the run after the level
  // has been made.
  cookies->insert(1, 0, std::make_shared<Cookie>(1, 0, CookieType(5)));
  EXPECT_TRUE(level->hasChainAt(1, 1));
  EXPECT_TRUE(level->hasChainAt(1, 2));
  EXPECT_FALSE(level->hasChainAt(0, 1));
  EXPECT_FALSE(level->hasChainAt(5, 5));  // a hole holds no piece: no run through it
}

TEST_F(BoardTest, PossibleSwapsAreListedInOrderAndTheBoardIsLeftAsItWas) {
  // Row 0: 1 1 2 1 -> swapping (2,0) with (3,0) makes 1 1 1; column 2 upwards: 2 1 ... swapping
  // (2,0) with (2,1) also gives 1 1 1 in row 0.
  makeLevel({"1121", "3414", "5636"});
  const auto before = board();
  std::vector<std::shared_ptr<Cookie>> pieces;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) pieces.push_back(level->cookieAtColumn(c, r));
  }
  level->detectPossibleSwap();
  EXPECT_EQ(board(), before);
  // The text of the board shows only kinds, so two exchanged pieces of one kind would go unnoticed
  // there; this compares the pieces themselves and their stored places.
  for (const auto& piece : pieces) EXPECT_EQ(level->cookieAtColumn(piece->getCol(), piece->getRow()), piece);

  std::vector<std::pair<Cells, Cells>> found;
  for (const Swap& swap : level->getPossibleSwaps()) {
    found.push_back({{{swap.cookieA->getCol(), swap.cookieA->getRow()}}, {{swap.cookieB->getCol(), swap.cookieB->getRow()}}});
  }
  const std::vector<std::pair<Cells, Cells>> expected = {
      {{{2, 0}}, {{3, 0}}},  // horizontal pair first, A the left piece
      {{{2, 0}}, {{2, 1}}},  // then the vertical pair of the same A, A the lower piece
  };
  // Each exchange is listed once, from its left or lower piece, and not again from the other side.
  EXPECT_EQ(found, expected);
}
