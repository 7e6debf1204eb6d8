// Every shipped level file: the game's format, a board that fits, a board the game can deal, and
// the difficulty the report promises: every level inside the bands of all three players, and the
// casual player's mean in world 1, at the seed and number of attempts make levels uses.

#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

#include "Attempt.h"
#include "Board.h"
#include "Level.h"
#include "LevelTestSupport.h"
#include "Report.h"

namespace {

// Files are tested by number from 1 up to this count, so a file numbered above it gets no test
// until the count is raised.
constexpr int numberOfLevels = 108;

// LevelAssetsTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ShippedLevel : public LevelAssetsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ShippedLevel, HasTheRequiredKeysAndTypes) {
  const int number = GetParam();
  std::string text, error;
  // The path is relative to the asset root that SetUp points at the source Resources folder.
  ASSERT_TRUE(engine::FileUtils::readAsset(levelFile(number), text, &error)) << error;
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  ASSERT_FALSE(document.HasParseError()) << levelFile(number) << " is not valid JSON";
  ASSERT_TRUE(document.IsObject());

  for (const char* key : {"targetScore", "moves", "time", "isTimed"}) {
    ASSERT_TRUE(document.HasMember(key)) << levelFile(number) << " lacks \"" << key << "\"";
    EXPECT_TRUE(document[key].IsInt()) << levelFile(number) << ": \"" << key << "\" is not a JSON integer";
  }
  // This key is optional: a level without it passes, but one that has it needs an integer of 0 or
  // more.
  if (document.HasMember("collectableTarget")) {
    ASSERT_TRUE(document["collectableTarget"].IsInt()) << levelFile(number);
    EXPECT_GE(document["collectableTarget"].GetInt(), 0) << levelFile(number);
  }
  EXPECT_TRUE(document["isTimed"].GetInt() == 0 || document["isTimed"].GetInt() == 1) << levelFile(number);

  ASSERT_TRUE(document.HasMember("tiles")) << levelFile(number) << " has no board";
  const rapidjson::Value& rows = document["tiles"];
  ASSERT_TRUE(rows.IsArray()) << levelFile(number);
  // Only the upper limit is checked here, so an empty board or short rows pass; the next test asks
  // for at least 9 cells.
  EXPECT_LE(rows.Size(), 9u) << levelFile(number) << " has more than 9 rows";
  for (const auto& row : rows.GetArray()) {
    ASSERT_TRUE(row.IsArray()) << levelFile(number);
    EXPECT_LE(row.Size(), 9u) << levelFile(number) << " has a row of more than 9 cells";
    for (const auto& cell : row.GetArray()) {
      ASSERT_TRUE(cell.IsInt()) << levelFile(number) << ": a cell is not a JSON integer";
      EXPECT_TRUE(cell.GetInt() == 0 || cell.GetInt() == 1) << levelFile(number);
    }
  }
}

TEST_P(ShippedLevel, LoadsAndDealsABoardWithAPossibleSwap) {
  const int number = GetParam();
  auto cookies = std::make_shared<Level::CookieGrid>(9, 9);
  auto tiles = std::make_shared<Level::TileGrid>(9, 9);
  Level level(cookies, tiles, levelFile(number));
  ASSERT_TRUE(level.isValid()) << level.getError();

  EXPECT_GT(level.getTargetScore(), 0) << levelFile(number);
  // A timed level is judged by its time alone and an untimed one by its moves alone, so a timed
  // level with 0 moves passes.
  EXPECT_GT(level.hasTimer() ? level.getTime() : level.getMaxiumMoves(), 0) << levelFile(number);

  const levelcheck::ShapeReport shape = levelcheck::analyseShape(level);
  EXPECT_GE(shape.cells, 9) << levelFile(number);
  EXPECT_TRUE(shape.sound()) << levelFile(number) << ": " << shape.describe();

  // Each deal is checked on its own, and the swaps are read after its shuffle and before the next.
  for (int deal = 0; deal < 3; ++deal) {
    const auto dealt = level.shuffle();
    EXPECT_EQ(static_cast<int>(dealt->Length()), shape.cells) << levelFile(number);
    EXPECT_FALSE(level.getPossibleSwaps().empty()) << levelFile(number) << " dealt a board with no possible swap";
  }
}

// Every player's attempts at a level, at the seed and number of attempts make levels uses.
std::vector<levelcheck::AttemptResult> attemptsBy(levelcheck::Player player, int number) {
  constexpr int attempts = 200;
  const levelcheck::AttemptOptions options = levelcheck::checkOptions(player);
  std::vector<levelcheck::AttemptResult> results;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // The player is not part of the seed: attempt 5 at level 12 uses attemptSeed(1, 12, 5) for all
    // three, and a rerun repeats the same seeds.
    results.push_back(levelcheck::playAttempt("Levels/Level_" + std::to_string(number) + ".json",
                                              levelcheck::attemptSeed(1, number, attempt), options));
  }
  return results;
}

TEST_P(ShippedLevel, LiesInsideItsBandsForAllThreePlayers) {
  const int number = GetParam();
  // This plays 3 x 200 = 600 attempts per level. The three result lists share one type, so
  // swapping two of them would still compile.
  const levelcheck::LevelSummary summary =
      levelcheck::summarise(number, levelFile(number), attemptsBy(levelcheck::Player::Casual, number),
                            attemptsBy(levelcheck::Player::Middle, number), attemptsBy(levelcheck::Player::Expert, number));
  ASSERT_TRUE(summary.error.empty()) << summary.error;
  // The band is fetched only for the failure message; summary.sound() decides the result.
  const levelcheck::Band band = levelcheck::bandFor(number);
  EXPECT_TRUE(summary.sound()) << levelFile(number) << ": " << summary.verdict() << " (casual "
                               << summary.casual.winRate << ", middle " << summary.middle.winRate << " in "
                               << band.low << "-" << band.high << ", expert " << summary.expert.winRate << ")";
}

// Range leaves out its end, so the + 1 is what brings in level 108.
INSTANTIATE_TEST_SUITE_P(Levels, ShippedLevel, ::testing::Range(1, numberOfLevels + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The number in the test name lets a filter pick one level; names may
                           // hold only letters, digits and underscores.
                           return "Level_" + std::to_string(info.param);
                         });

// The casual player wins world 1 half the time on average, though each level may ask more of it.
TEST_F(LevelAssetsTest, TheCasualPlayerWinsWorldOneHalfTheTime) {
  double sum = 0;
  // These 36 x 200 = 7200 attempts are played afresh, not taken from the band test.
  for (int number = 1; number <= 36; ++number) {
    sum += levelcheck::summarisePlayer(attemptsBy(levelcheck::Player::Casual, number)).winRate;
  }
  // Levels weigh equally, so easy ones offset hard ones: 18 won at 40% and 18 at 60% average 50%.
  // There is no upper limit here.
  EXPECT_GE(sum / 36, levelcheck::casualWorldOneMean);
}

}  // namespace
