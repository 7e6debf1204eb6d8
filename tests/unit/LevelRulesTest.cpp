// The rules of an attempt as plain functions: win and loss, stars, the extra-move offer and
// the clock's text, each a table of cases.

#include "LevelRules.h"
#include "TestSupport.h"

namespace {

using Goals = LevelRules::Goals;
using Outcome = LevelRules::Outcome;
using Offer = LevelRules::ExtraOffer;

// Puts tables of cases through the functions of LevelRules, which take the goals and the current
// numbers as arguments and need neither scene nor board. The two builders make goals with a move
// or a time limit, with a target score of 1000 and no collectable unless a case says otherwise. A
// move limit is used up at 0, a clock only at -1, the second after 0:00. The last test reads the
// goals from real level files, which ties the rules to Level.
Goals moves(int limit, int target = 1000, int collectable = 0) { return {false, limit, target, collectable}; }
Goals seconds(int limit, int target = 1000, int collectable = 0) { return {true, limit, target, collectable}; }

// Gives a failed comparison a readable word to print. An outcome that is neither won nor lost is
// named playing.
const char* nameOf(Outcome outcome) {
  return outcome == Outcome::Won ? "won" : outcome == Outcome::Lost ? "lost" : "playing";
}

}  // namespace

TEST(LevelRulesTest, MetTargetsWinEvenOnTheLastStepAndAUsedUpLimitLoses) {
  struct Case {
    const char* name;
    Goals goals;
    int left, score, collected;
    Outcome expected;
  };
  // Both targets have to be met, so 4000 points with one of two collectables plays on. Met targets
  // count before a used-up limit: with no moves left, 1000 points win and 999 lose.
  const Case cases[] = {
      {"moves left, score short", moves(20), 5, 999, 0, Outcome::Playing},
      {"score met exactly", moves(20), 5, 1000, 0, Outcome::Won},
      {"score met, collectable short", moves(20, 1000, 2), 5, 4000, 1, Outcome::Playing},
      {"both met", moves(20, 1000, 2), 5, 1000, 2, Outcome::Won},
      {"last move used, short", moves(20), 0, 999, 0, Outcome::Lost},
      {"last move used, met", moves(20), 0, 1000, 0, Outcome::Won},
      {"one move left, short", moves(20), 1, 0, 0, Outcome::Playing},
      {"negative score", moves(20), 0, -30, 0, Outcome::Lost},
      {"clock at 0:00, short", seconds(60), 0, 0, 0, Outcome::Playing},
      {"second after 0:00, short", seconds(60), -1, 0, 0, Outcome::Lost},
      {"second after 0:00, met", seconds(60), -1, 1000, 0, Outcome::Won},
      {"collectable met, score short", seconds(60, 1000, 1), -1, 999, 3, Outcome::Lost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(nameOf(LevelRules::outcome(c.goals, c.left, c.score, c.collected)), nameOf(c.expected));
  }
}

TEST(LevelRulesTest, StarsFollowTheShareOfTheLimitLeft) {
  struct Case {
    Goals goals;
    int left;
    int stars;
  };
  // The share is left divided by limit, and both bounds are exclusive: above 0.7 gives three
  // stars, above 0.5 two, otherwise one. 64 of 90 seconds is about 0.71 and still earns three.
  const Case cases[] = {
      {moves(20), 15, 3},   // 0.75
      {moves(20), 14, 2},   // exactly 0.7
      {moves(20), 11, 2},   // 0.55
      {moves(20), 10, 1},   // exactly 0.5
      {moves(20), 8, 1},    // 0.4
      {moves(20), 0, 1},    // the last move
      {moves(9), 12, 3},    // more left than the limit after extra moves
      {seconds(90), -1, 1}, // won in the second after 0:00
      {seconds(90), 64, 3},
      {moves(0), 0, 1},     // no limit to share out: one star, no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.goals.limit) + ", left " + std::to_string(c.left));
    EXPECT_EQ(LevelRules::starsFor(c.goals, c.left), c.stars);
  }
}

TEST(LevelRulesTest, ExtraMovesAreOfferedForFourStarsOnceTwoThirdsAreLeft) {
  struct Case {
    Goals goals;
    int left, overallStars;
    Offer expected;
    // A third of the limit in whole numbers, so 20 moves give 6. It depends on the goals alone and
    // is the same whether or not the offer stands.
    int amount;
  };
  // The offer opens when no more than 2 * limit / 3 is left, and it stays open below that. 80 of
  // 120 seconds is just low enough, 119 is too early.
  const Case cases[] = {
      {moves(9), 7, 9, Offer::TooEarly, 3},
      {moves(9), 6, 9, Offer::Offered, 3},  // exactly two thirds
      {moves(9), 6, 4, Offer::Offered, 3},
      {moves(9), 6, 3, Offer::NotEnoughStars, 3},
      {moves(9), 9, 3, Offer::NotEnoughStars, 3},  // short of stars is said first
      {moves(20), 13, 4, Offer::Offered, 6},       // 2 * 20 / 3 is 13 in whole moves
      {moves(20), 14, 4, Offer::TooEarly, 6},
      {seconds(120), 80, 4, Offer::Offered, 40},
      {seconds(120), 119, 4, Offer::TooEarly, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.goals.limit) + ", left " + std::to_string(c.left) + ", stars " +
                 std::to_string(c.overallStars));
    EXPECT_EQ(LevelRules::extraOffer(c.goals, c.left, c.overallStars), c.expected);
    EXPECT_EQ(LevelRules::extraAmount(c.goals), c.amount);
  }
}

TEST(LevelRulesTest, TheClockShowsMinutesAndTwoDigitSeconds) {
  // Seconds are padded to two digits and minutes are not: 65 is 1 * 60 + 5 and shows 1:05. The -1
  // at which a timed attempt ends still shows 0:00.
  const std::pair<int, const char*> cases[] = {{90, "1:30"}, {65, "1:05"}, {600, "10:00"}, {59, "0:59"},
                                               {0, "0:00"},  {9, "0:09"},  {-1, "0:00"},   {3599, "59:59"}};
  for (const auto& [value, shown] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(LevelRules::clockText(value), shown);
  }
}

TEST_F(GameTest, TheGoalsAreTheLevelFilesLimitAndTargets) {
  writeAsset("Levels/Level_1.json",
             "{\"tiles\":[[1,1,1]],\"targetScore\":2500,\"moves\":12,\"time\":90,\"isTimed\":0,"
             "\"collectableTarget\":2}");
  writeAsset("Levels/Level_2.json",
             "{\"tiles\":[[1,1,1]],\"targetScore\":800,\"moves\":12,\"time\":90,\"isTimed\":1}");
  // Each level gets its own grids, since levels sharing them would write into the same cells and
  // the first one destroyed would empty them for the other.
  const Level byMoves(std::make_shared<Level::CookieGrid>(9, 9), std::make_shared<Level::TileGrid>(9, 9),
                      "Levels/Level_1.json");
  const Level byTime(std::make_shared<Level::CookieGrid>(9, 9), std::make_shared<Level::TileGrid>(9, 9),
                     "Levels/Level_2.json");
  ASSERT_TRUE(byMoves.isValid()) << byMoves.getError();
  ASSERT_TRUE(byTime.isValid()) << byTime.getError();
  // Both files hold 12 moves and 90 seconds, so isTimed alone decides which becomes the limit. The
  // second names no collectableTarget and gets 0.
  const Goals a = LevelRules::goalsOf(byMoves), b = LevelRules::goalsOf(byTime);
  EXPECT_EQ(std::make_tuple(a.timed, a.limit, a.targetScore, a.collectableTarget), std::make_tuple(false, 12, 2500, 2));
  EXPECT_EQ(std::make_tuple(b.timed, b.limit, b.targetScore, b.collectableTarget), std::make_tuple(true, 90, 800, 0));
}
