// The achievement catalogue and its tiers.

#include "PlayerStats.h"
#include "TestSupport.h"
#include "Worlds.h"
#include "engine/EventDispatcher.h"

// Drives PlayerStats through its counters and checks which achievement numbers come out, as events
// or as return values. The fixture listens for the notification event and keeps the announced
// numbers in order, so a test saves chains and compares the list. Chains are announced from inside
// the save call, while time and moves are only reported by their check functions. Numbers 1 to 24
// are four tiers for each of six cookie kinds, 25 to 27 are for time and 28 to 30 for moves. The
// listener captures the fixture, so TearDown takes it out of the shared dispatcher.
class AchievementTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    listener = engine::EventDispatcher::shared().addCustomEventListener(
        "AchievementNotification", [this](engine::EventCustom& e) {
          auto* a = e.data<Achievement>();
          // A fatal assertion returns from the lambda only: a null record is reported and the
          // lines below, which would dereference it, are skipped.
          ASSERT_NE(a, nullptr);
          EXPECT_TRUE(a->status);
          announced.push_back(a->number);
        });
  }
  void TearDown() override {
    engine::EventDispatcher::shared().removeEventListener(listener);
    GameTest::TearDown();
  }
  // Saves one chain at a time instead of setting a total, so each count on the way passes the
  // achievement check.
  void chains(CookieType kind, int count) {
    for (int i = 0; i < count; ++i) PlayerStats::saveNewChainValueForCookieType(kind);
  }
  engine::ListenerId listener = 0;
  std::vector<int> announced;
};

TEST(WorldsTest, CatalogueHasThirtyTextsInOrder) {
  // Fatal on a wrong size, because the indexed reads below would run past the end. An
  // achievement's number is its index plus one: entry 13 is number 14, the second tier of the
  // fourth kind.
  ASSERT_EQ(Worlds::achievementTextArr.size(), 30u);
  EXPECT_EQ(Worlds::achievementTextArr[0], "Gather 9 chains of this candy!");
  EXPECT_EQ(Worlds::achievementTextArr[3], "Gather 999 chains of this candy!");
  EXPECT_EQ(Worlds::achievementTextArr[13], "Gather 59 chains of this candy!");
  EXPECT_EQ(Worlds::achievementTextArr[24], "Play the game for 9 minutes!");
  EXPECT_EQ(Worlds::achievementTextArr[26], "Play the game for 499 minutes!");
  EXPECT_EQ(Worlds::achievementTextArr[27], "Make 999 moves in the game!");
  EXPECT_EQ(Worlds::achievementTextArr[29], "Make 9999 moves in the game!");
  EXPECT_EQ(Worlds::Number, 1);
}

TEST_F(AchievementTest, TheNinthDonutChainEarnsThirteenOnceAndLaterTiersAtTheirLowerBound) {
  const CookieType donut(4);
  chains(donut, 8);
  EXPECT_TRUE(announced.empty());
  // The ninth chain reaches the first bound. Kind 4 begins at number (4 - 1) * 4 + 1 = 13.
  chains(donut, 1);
  EXPECT_EQ(announced, std::vector<int>{13});
  EXPECT_TRUE(PlayerStats::getStatusForAchievement(13));
  chains(donut, 1);
  EXPECT_EQ(announced, std::vector<int>{13});
  chains(donut, 49);  // 59th
  EXPECT_EQ(announced, (std::vector<int>{13, 14}));
  EXPECT_EQ(PlayerStats::getChainValueForCookieType(donut), 59);
  // Other kinds count apart.
  EXPECT_EQ(PlayerStats::getChainValueForCookieType(CookieType(3)), 0);
}

TEST_F(AchievementTest, APassedRangeCanNoLongerBeEarned) {
  // Writing the counter directly skips the checks for 9 to 58, so the next chain makes 59 and
  // earns 14 while 13 stays open.
  engine::SettingsStore::shared().setInt("kChainValueForCookieTypeDonut", 58);
  chains(CookieType(4), 1);
  EXPECT_EQ(announced, std::vector<int>{14});
  EXPECT_FALSE(PlayerStats::getStatusForAchievement(13));
  // Once all four tiers of a kind are done, chains only count.
  for (int k = 21; k <= 24; ++k) PlayerStats::setAchievementStatusCompleted(true, k);
  engine::SettingsStore::shared().setInt("kChainValueForCookieTypeSugarCookie", 998);
  chains(CookieType(6), 3);
  EXPECT_EQ(announced, std::vector<int>{14});
  EXPECT_EQ(PlayerStats::getChainValueForCookieType(CookieType(6)), 1001);
}

TEST_F(AchievementTest, TiersOfEveryKindAndOfTimeAndMoves) {
  struct Case {
    const char* counter;  // key, or "time" / "moves"
    // Time is in seconds: 540 is 9 minutes, 3540 is 59 and 29940 is 499.
    int value;
    int expected;
  };
  const Case cases[] = {
      {"kChainValueForCookieTypeCroissant", 8, 0},    {"kChainValueForCookieTypeCroissant", 9, 1},
      {"kChainValueForCookieTypeCupcake", 58, 5},     {"kChainValueForCookieTypeDanish", 499, 11},
      {"kChainValueForCookieTypeMacaroon", 998, 19},  {"kChainValueForCookieTypeSugarCookie", 5000, 24},
      {"time", 539, 0},    {"time", 540, 25},  {"time", 3539, 25}, {"time", 3540, 26}, {"time", 29940, 27},
      {"moves", 998, 0},   {"moves", 1010, 28}, {"moves", 5005, 29}, {"moves", 9999, 30},
  };
  const std::vector<std::pair<std::string, int>> kinds = {{"Croissant", 1}, {"Cupcake", 2}, {"Danish", 3},
                                                          {"Donut", 4},     {"Macaroon", 5}, {"SugarCookie", 6}};
  for (const Case& c : cases) {
    // The shared store is closed before its file is deleted, so each case starts from empty
    // counters. Otherwise the moves would add up: 998 from one case and 1010 from the next would
    // give 2008.
    engine::SettingsStore::closeShared();
    std::filesystem::remove(directory + "/settings.sqlite");
    const std::string counter = c.counter;
    int result = 0;
    if (counter == "time") {
      PlayerStats::saveOverallTime(c.value);
      result = PlayerStats::checkForAchievementsForTime();
    } else if (counter == "moves") {
      PlayerStats::saveOverallMoves(c.value);
      result = PlayerStats::checkForAchievementsForMoves();
    } else {
      engine::SettingsStore::shared().setInt(counter, c.value);
      for (const auto& [name, kind] : kinds) {
        if (counter == "kChainValueForCookieType" + name) result = PlayerStats::checkForAchievementsForCookieType(CookieType(kind));
      }
    }
    EXPECT_EQ(result, c.expected) << c.counter << " = " << c.value;
  }
}

TEST_F(AchievementTest, ChecksOnlyReportAndCompletedOnesAreNotReportedAgain) {
  PlayerStats::saveOverallTime(540);
  EXPECT_EQ(PlayerStats::checkForAchievementsForTime(), 25);
  EXPECT_EQ(PlayerStats::checkForAchievementsForTime(), 25);  // a check changes nothing
  PlayerStats::setAchievementStatusCompleted(true, 25);
  EXPECT_EQ(PlayerStats::checkForAchievementsForTime(), 0);
  // A total jumping over a whole range earns the range it lands in, never the one passed.
  PlayerStats::saveOverallMoves(990);
  // Saving adds to the total: 990 + 4015 = 5005, which lies in the range of 29.
  PlayerStats::saveOverallMoves(4015);
  EXPECT_EQ(PlayerStats::checkForAchievementsForMoves(), 29);
  EXPECT_TRUE(announced.empty());  // time and moves are announced by the play scene, not by an event
}

TEST_F(AchievementTest, AnUnknownKindEarnsNothing) {
  EXPECT_EQ(PlayerStats::checkForAchievementsForCookieType(CookieType(0)), 0);
  EXPECT_EQ(PlayerStats::checkForAchievementsForCookieType(CookieType(7)), 0);
  EXPECT_EQ(countLogged("Ooops, no such cookie type to inspect."), 2);
}

// The event's record is released after the dispatch whether or not the play scene listens.
struct CountedAchievement : Achievement {
  explicit CountedAchievement(int* released) : Achievement{30, true}, released(released) {}
  // The shared_ptr remembers the concrete type it was made with, so this destructor runs even when
  // the record is held through another pointer type.
  ~CountedAchievement() { ++*released; }
  int* released;
};

TEST_F(AchievementTest, TheEventRecordIsReleasedWithAndWithoutAListener) {
  int released = 0;
  PlayerStats::pushEvent("AchievementNotification", std::make_shared<CountedAchievement>(&released));
  EXPECT_EQ(released, 1);
  engine::EventDispatcher::shared().removeEventListener(listener);
  PlayerStats::pushEvent("AchievementNotification", std::make_shared<CountedAchievement>(&released));
  EXPECT_EQ(released, 2);
}
