// A seed deals the same boards on every platform and in every build: the first boards of a
// seed are pinned here as text. A change to these boards changes every replay and every level
// measurement, so it is made on purpose or not at all.

#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "Turn.h"
#include "engine/Random.h"

namespace {

std::string shippedLevel(const std::string& name) {
  std::ifstream in(std::string(NIBBLEBOX_SOURCE_RESOURCES) + "/Levels/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The board from the top row down, as a player sees it.
std::string boardText(const Level& level) {
  std::string text;
  for (int r = 8; r >= 0; --r) {
    for (int c = 0; c < 9; ++c) {
      const auto piece = level.cookieAtColumn(c, r);
      text += !level.tileAtColumn(c, r) ? '#' : piece ? char('0' + piece->getCookieType().getType()) : '.';
    }
    text += '\n';
  }
  return text;
}

}  // namespace

TEST_F(BoardTest, TheDrawsOfASeedArePinned) {
  auto& random = engine::Random::shared();
  random.seed(2024);
  std::string dice;
  for (int i = 0; i < 20; ++i) dice += char('0' + random.nextInt(1, 6));
  EXPECT_EQ(dice, "45231164244465113653");
  EXPECT_EQ(random.nextInt(90, 100), 100);
  EXPECT_EQ(random.nextInt(-2147483647 - 1, 2147483647), -181723044);
  EXPECT_EQ(random.nextReal(), 0.2630469294239407);
}

TEST_F(BoardTest, ASeedDealsTheSameFirstBoardAndRefillAndAnimationsDoNotChangeThem) {
  writeAsset("Levels/Level_37.json", shippedLevel("Level_37.json"));
  for (const bool animate : {false, true}) {
    SCOPED_TRACE(animate ? "with cosmetic draws in between" : "board draws only");
    cookies = std::make_shared<Level::CookieGrid>(9, 9);
    tiles = std::make_shared<Level::TileGrid>(9, 9);
    level = std::make_unique<Level>(cookies, tiles, "Levels/Level_37.json");
    ASSERT_TRUE(level->isValid()) << level->getError();
    engine::Random::shared().seed(2024);
    if (animate) engine::Random::cosmetic().nextReal(0.25, 0.7);
    level->shuffle();
    EXPECT_EQ(boardText(*level), 
            "#64###54#\n"
            "1346#4434\n"
            "511426352\n"
            "456135214\n"
            "653632613\n"
            "#4465113#\n"
            "##11642##\n"
            "###523###\n"
            "####4####\n");

    ASSERT_FALSE(level->getPossibleSwaps().empty());
    if (animate) engine::Random::cosmetic().nextInt(1, 3);
    // The turn's first swap, removal, fall and refill.
    Turn turn(*level, level->getPossibleSwaps().front());
    ASSERT_EQ(turn.next().kind, Turn::StepKind::Swap);
    ASSERT_FALSE(turn.next().chains.empty());
    ASSERT_EQ(turn.next().kind, Turn::StepKind::Fall);
    ASSERT_EQ(turn.next().kind, Turn::StepKind::Refill);
    EXPECT_EQ(boardText(*level), 
            "#64###54#\n"
            "1343#4434\n"
            "511526352\n"
            "456635214\n"
            "653632613\n"
            "#4445113#\n"
            "##11142##\n"
            "###523###\n"
            "####4####\n");
  }
}

TEST_F(GameTest, TheCosmeticStreamFollowsTheSeedWithoutMovingTheBoardStream) {
  auto& board = engine::Random::shared();
  auto& cosmetic = engine::Random::cosmetic();
  board.seed(5);
  std::vector<int> plain, cosmeticDraws;
  for (int i = 0; i < 50; ++i) plain.push_back(board.nextInt(1, 6));
  board.seed(5);
  for (int i = 0; i < 50; ++i) cosmeticDraws.push_back(cosmetic.nextInt(1, 6));
  for (int i = 0; i < 50; ++i) {
    cosmetic.nextReal();
    ASSERT_EQ(board.nextInt(1, 6), plain[size_t(i)]) << "draw " << i;
  }
  EXPECT_NE(cosmeticDraws, plain);
  // The same seed replays the cosmetic stream too.
  board.seed(5);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(cosmetic.nextInt(1, 6), cosmeticDraws[size_t(i)]) << "draw " << i;
  EXPECT_EQ(countLogged("Random: seed 5"), 3);
}
