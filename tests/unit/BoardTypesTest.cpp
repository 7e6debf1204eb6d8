// Kinds, pieces, chains and the grid.

#include <set>

#include "TestSupport.h"
#include "engine/Random.h"

// Checks the kinds, the chain scores and the holder of the pieces. A grid is a flat array with
// cell (c, r) at index 9 * r + c, and GridTest fills it with pieces that know their own column and
// row, so a read shows which cell it came from. Reading and replacing accept an index of exactly 9
// as the last column or row, while insert and eraseAt ignore it. Built without dimensions, the
// same class is a list that grows by appending.
TEST(CookieTypeTest, NamesAreTheOnesImagesAndKeysAreBuiltFrom) {
  const std::vector<std::pair<int, std::string>> names = {{0, "unknow"},   {1, "Croissant"}, {2, "Cupcake"},
                                                          {3, "Danish"},   {4, "Donut"},     {5, "Macaroon"},
                                                          {6, "SugarCookie"}};
  for (const auto& [value, name] : names) {
    EXPECT_EQ(CookieType(value).description(), name);
    EXPECT_EQ(CookieType(value).highlightedSpriteName(), name + "-Highlighted");
  }
  EXPECT_EQ(CookieType().getType(), 0);
  EXPECT_EQ(CookieType().description(), "unknow");
}

TEST_F(GameTest, RandomKindIsEveryKindFromOneToSixAndNeverAnotherValue) {
  // The fixed seed makes the thousand draws repeatable, so the demand that all six kinds turn up
  // cannot fail by chance.
  engine::Random::shared().seed(1);
  std::set<int> seen;
  CookieType kind;
  for (int i = 0; i < 1000; ++i) {
    const int value = kind.random();
    ASSERT_EQ(value, kind.getType());
    seen.insert(value);
  }
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(GameTest, ChainScoresAccumulateAndItsDestructionIsLogged) {
  {
    Chain chain;
    // setScore adds to the score instead of replacing it: -15 and -16 give -31.
    chain.setScore(-15);
    chain.setScore(-16);
    chain.setCollectableScore(1);
    EXPECT_EQ(chain.getScore(), -31);
    EXPECT_EQ(chain.getCollectableScore(), 1);
    auto a = std::make_shared<Cookie>(0, 0, CookieType(1));
    auto b = std::make_shared<Cookie>(1, 0, CookieType(1));
    chain.addCookie(a);
    chain.addCookie(b);
    EXPECT_EQ(chain.length(), 2u);
    EXPECT_EQ(chain.firstCookie(), a);
    EXPECT_EQ(chain.lastCookie(), b);
  }
  // The chain goes first, then the pieces it alone held.
  ASSERT_GE(logLines.size(), 3u);
  // The locals a and b are destroyed before the chain, which leaves it the last holder. Its
  // destructor logs first and its members are released afterwards, so its line stands before the
  // two cookie lines.
  EXPECT_EQ(logLines[logLines.size() - 3], "Deleted Chain");
  EXPECT_EQ(countLogged("deleted cookie"), 2);
}

class GridTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    grid = std::make_unique<Array2D<std::shared_ptr<Cookie>>>(9, 9);
    for (int r = 0; r < 9; ++r) {
      for (int c = 0; c < 9; ++c) grid->insert(c, r, std::make_shared<Cookie>(c, r, CookieType(1 + (c + r) % 6)));
    }
  }
  std::unique_ptr<Array2D<std::shared_ptr<Cookie>>> grid;
};

TEST_F(GridTest, EdgeRuleReadsTheLastColumnOrRowAndRefusesWhatIsStillOutside) {
  EXPECT_TRUE(logged("81"));
  struct Case {
    int column, row;
    int wantColumn, wantRow;  // -1: an empty entry
  };
  const Case cases[] = {{9, 4, 8, 4},  {3, 9, 3, 8},   {9, 9, 8, 8},   {0, 0, 0, 0},   {8, 8, 8, 8},
                        {10, 4, -1, -1}, {3, 10, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, 1, -1, -1}};
  for (const Case& c : cases) {
    auto piece = grid->get(c.column, c.row);
    if (c.wantColumn < 0) {
      EXPECT_EQ(piece, nullptr) << c.column << "," << c.row;
    } else {
      ASSERT_NE(piece, nullptr) << c.column << "," << c.row;
      EXPECT_EQ(piece->getCol(), c.wantColumn);
      EXPECT_EQ(piece->getRow(), c.wantRow);
    }
  }
  EXPECT_TRUE(loggedContaining("get at (10, 4) is outside the 9x9 grid"));
}

TEST_F(GridTest, WritesKeepTheLengthAndTouchOnlyTheirCell) {
  // auto takes a copy of the array, so the writes below leave it unchanged and it can be compared
  // cell by cell.
  const auto before = grid->getArray();
  grid->eraseAt(2, 5);
  EXPECT_EQ(grid->get(2, 5), nullptr);
  EXPECT_EQ(grid->Length(), 81u);
  grid->eraseAt(2, 5);
  EXPECT_EQ(grid->get(2, 5), nullptr);

  auto newcomer = std::make_shared<Cookie>(4, 4, CookieType(6));
  grid->insert(4, 4, newcomer);
  grid->replace(9, 0, newcomer);  // edge rule: lands in (8, 0)
  const auto after = grid->getArray();
  for (size_t i = 0; i < 81; ++i) {
    // Index 47 is the erased cell, already checked above. Of the two below, 40 is (4, 4) and 8 is
    // (8, 0), where the replace landed.
    if (i == 9 * 5 + 2) continue;
    if (i == 9 * 4 + 4 || i == 8) {
      EXPECT_EQ(after[i], newcomer);
    } else {
      EXPECT_EQ(after[i], before[i]) << "index " << i;
    }
  }
  // Outside the grid nothing is written anywhere.
  grid->insert(9, 0, nullptr);
  grid->eraseAt(0, 9);
  grid->insert(-1, 3, nullptr);
  EXPECT_EQ(grid->getArray(), after);
  EXPECT_EQ(grid->Length(), 81u);
}

TEST_F(GameTest, PlainListKeepsTheOrderOfAppending) {
  Array2D<std::shared_ptr<Cookie>> list;
  std::vector<std::shared_ptr<Cookie>> pieces;
  for (int i = 0; i < 3; ++i) {
    pieces.push_back(std::make_shared<Cookie>(i, 0, CookieType(i + 1)));
    list.pushBack(pieces.back());
  }
  EXPECT_EQ(list.Length(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.get(i), pieces[size_t(i)]);
  EXPECT_EQ(list.get(3), nullptr);
  list.clearPtr();
  EXPECT_EQ(list.Length(), 0u);
}
