// The progress store: keys, defaults, the starting state and what reaches the cloud record.

#include <sqlite3.h>

#include "PlayerStats.h"
#include "TestSupport.h"
#include "Worlds.h"

namespace {

// Checks the player's progress as static functions keep it in the shared settings store and, for
// part of it, copy it to a cloud record. The starting state is written by one setup call that
// works once per store, and tests which skip that call see the defaults of the getters. Cloud
// tests sign in first, change progress, then compare the recorded writes with what the device
// holds. Some tests write to the store directly, going round the setters, to see how the getters
// treat values that the setters would not have produced.
void freshInstall() { PlayerStats::setupDefaultValues(0, 1, 30, {}, {}); }

}  // namespace

TEST_F(GameTest, FreshInstallReadsTheDefaultsAndTheStartingStateIsWritten) {
  // Nothing has been written yet, so these reads show the defaults. Several differ from the
  // starting state checked further down: the invite stars are 0 here and 30 after setup.
  EXPECT_TRUE(PlayerStats::getFirstTimeInitData());
  EXPECT_FALSE(PlayerStats::getFirstLaunch());
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 1);
  EXPECT_EQ(PlayerStats::getCurrentLevel(), 1);
  EXPECT_TRUE(PlayerStats::getSoundState());
  EXPECT_EQ(PlayerStats::getCurrentCollectableType(), 0);
  EXPECT_EQ(PlayerStats::getStarsToGiveForFacebookInvite(), 0);
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("2").friendId, "");

  freshInstall();
  EXPECT_TRUE(logged("First Launch"));
  EXPECT_TRUE(PlayerStats::getFirstLaunch());
  EXPECT_EQ(PlayerStats::getStarsToGiveForFacebookInvite(), 30);
  EXPECT_EQ(PlayerStats::getOverallStars(), 0);
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("2").friendId, "0");
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("2").score, 0);
  // Setup fills friend slot 2 but not slot 4, which still reads as it did before.
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("4").friendId, "");
  auto& store = engine::SettingsStore::shared();
  // An assertion, so that a missing key ends the test at the first gap instead of failing up to
  // 108 times.
  for (int level = 1; level <= 108; ++level) ASSERT_TRUE(store.hasKey("kStarsAchievedInLevel" + std::to_string(level)));
  EXPECT_FALSE(store.hasKey("kStarsAchievedInLevel109"));
  for (int k = 1; k <= 29; ++k) ASSERT_TRUE(store.hasKey("AchievementBadge" + std::to_string(k)));
  EXPECT_FALSE(store.hasKey("AchievementBadge30"));
  // The odd key of the collectable kind is stored exactly as stored data has it.
  PlayerStats::saveCurrentCollectableType();
  // The fallback 0 lies outside the 1 to 6 checked next, so a value saved under another key cannot
  // pass unnoticed.
  const int kind = store.getInt("kCurrentCollectab#defineype", 0);
  EXPECT_GE(kind, 1);
  EXPECT_LE(kind, 6);
  EXPECT_EQ(PlayerStats::getCurrentCollectableType(), kind);
}

TEST_F(GameTest, StartingStateIsWrittenOnceWhateverTheLaterArguments) {
  freshInstall();
  PlayerStats::setStarsAchieved(3, 5);
  // Drops the lines of the first setup, so that the check below sees only what the second one
  // logs.
  logLines.clear();
  // Each argument differs from what is stored. Had the call taken effect, the total would be 99,
  // the highest level 50, level 5 would have 1 star and achievement 3 would be set.
  PlayerStats::setupDefaultValues(99, 50, 7, {{5, 1}}, {{3, true}});
  EXPECT_TRUE(logLines.empty());
  EXPECT_EQ(PlayerStats::getOverallStars(), 0);
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 1);
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(5), 3);
  EXPECT_FALSE(PlayerStats::getStatusForAchievement(3));
}

TEST_F(GameTest, RestoredLevelsAreKeptWhateverTheirOrderAndGapsAndTheRestAreReset) {
  struct Case {
    std::vector<LevelCompleted> levels;
  };
  // The first list is in order without gaps. The second starts with level 5 and leaves out 3 and
  // 4, so a setup that walked the list and the levels side by side would go wrong on it.
  const std::vector<Case> cases = {{{{1, 3}, {2, 2}, {3, 1}}}, {{{5, 2}, {1, 3}, {2, 1}}}};
  for (const Case& c : cases) {
    // Clearing this flag lets setup run again; without it the second case would meet the finished
    // state of the first and change nothing.
    engine::SettingsStore::shared().setBool("kFirstLaunch", false);
    // Every level starts with 3 stars, so a level missing from the list reads 0 only if setup
    // really reset it.
    for (int level = 1; level <= 108; ++level) PlayerStats::setStarsAchieved(3, level);
    PlayerStats::setupDefaultValues(12, 6, 30, c.levels, {});
    for (int level = 1; level <= 108; ++level) {
      int expected = 0;
      for (const auto& entry : c.levels) {
        if (entry.level == level) expected = entry.starsAchieved;
      }
      ASSERT_EQ(PlayerStats::getStarsAchievedForLevel(level), expected) << "level " << level;
    }
    // The total is the argument as given, not a sum over the list: both lists add up to 6 stars.
    EXPECT_EQ(PlayerStats::getOverallStars(), 12);
    EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 6);
  }
}

TEST_F(GameTest, RestoreResetsAchievementsOneToTwentyNineButKeepsThirty) {
  // Sets one achievement beyond the 29 that setup writes, to show where its reset ends.
  for (int k = 1; k <= 30; ++k) PlayerStats::setAchievementStatusCompleted(true, k);
  PlayerStats::setupDefaultValues(0, 1, 30, {}, {{7, true}});
  for (int k = 1; k <= 29; ++k) EXPECT_EQ(PlayerStats::getStatusForAchievement(k), k == 7) << k;
  EXPECT_TRUE(PlayerStats::getStatusForAchievement(30));
}

TEST_F(GameTest, HighestLevelNeverGoesDownButTheCloudStillHearsTheStoredOne) {
  auto& cloud = signIn();
  PlayerStats::saveNewHighestUnlockedLevel(7);
  // The lower level is not stored, yet a cloud write still follows. It carries the stored 7 and
  // not the 5 passed in, which is why the same pair is expected twice below.
  PlayerStats::saveNewHighestUnlockedLevel(5);
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 7);
  EXPECT_TRUE(logged("Current won level is not the highest one. Not saving."));
  EXPECT_EQ(countLogged("Firebase Helper: updated new unlocked level"), 2);
  EXPECT_EQ(cloud.writesTo("users/uid42/score"),
            (std::vector<std::pair<std::string, std::string>>{{"users/uid42/score", "7"}, {"users/uid42/score", "7"}}));
  EXPECT_TRUE(PlayerStats::isCurrentWonTheHigest(7));
  EXPECT_FALSE(PlayerStats::isCurrentWonTheHigest(6));
}

TEST_F(GameTest, DeviceKeepsTheLastStarsOfALevelAndTheCloudTheBest) {
  auto& cloud = signIn();
  PlayerStats::setStarsAchieved(3, 12);
  // The worse replay replaces the 3 on the device but sends nothing, so the cloud record has one
  // write, the one with 3 stars.
  PlayerStats::setStarsAchieved(1, 12);
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(12), 1);
  EXPECT_EQ(cloud.writesTo("users/uid42/levelCompleted/kStarsAchievedInLevel12"),
            (std::vector<std::pair<std::string, std::string>>{
                {"users/uid42/levelCompleted/kStarsAchievedInLevel12", "{\"level\":12,\"starsAchieved\":3}"}}));
  EXPECT_EQ(countLogged("Update database for stars achieved"), 1);
}

TEST_F(GameTest, StarsTotalAchievementsAndThePoolReachTheCloudAsTheyShould) {
  auto& cloud = signIn();
  PlayerStats::setOverallStars(2);
  // 2 - 4 would be -2; the total stops at 0, and 0 is also what the cloud receives.
  PlayerStats::updateOverallStarsWith(-4);
  EXPECT_EQ(PlayerStats::getOverallStars(), 0);  // a total never goes below 0
  PlayerStats::setOverallStars(0);  // unchanged, written all the same
  // Three writes, one for each call: 2, then the clamped 0, then the unchanged 0. The achievement
  // below behaves differently, as repeating the same status adds no second write.
  EXPECT_EQ(cloud.writesTo("users/uid42/userCurrentStars").size(), 3u);
  EXPECT_EQ(cloud.writesTo("users/uid42/userCurrentStars").back().second, "0");
  EXPECT_EQ(countLogged("Firebase Helper: updated overrall stars achieved"), 3);

  PlayerStats::setAchievementStatusCompleted(true, 4);
  PlayerStats::setAchievementStatusCompleted(true, 4);
  EXPECT_EQ(cloud.writesTo("users/uid42/achievements/AchievementBadge4"),
            (std::vector<std::pair<std::string, std::string>>{
                {"users/uid42/achievements/AchievementBadge4", "{\"number\":4,\"status\":true}"}}));

  PlayerStats::saveStarsToGiveForFacebookInvite(-5);
  EXPECT_EQ(PlayerStats::getStarsToGiveForFacebookInvite(), 0);
  EXPECT_EQ(cloud.writesTo("users/uid42/starsToGiveForFacebookInvite").back().second, "0");
  EXPECT_TRUE(logged("Firebase Helper: updated saveStarsToGiveForFacebookInvite"));

  // Totals of time and moves stay on the device.
  const size_t before = cloud.writes.size();
  // Each call adds to the stored total instead of replacing it, so 30 and then 12 read as 42.
  PlayerStats::saveOverallTime(30);
  PlayerStats::saveOverallTime(12);
  PlayerStats::saveOverallMoves(9);
  EXPECT_EQ(PlayerStats::getOverallTime(), 42);
  EXPECT_EQ(PlayerStats::getOverallMoves(), 9);
  EXPECT_EQ(cloud.writes.size(), before);
}

TEST_F(GameTest, NothingReachesTheCloudWithoutAStoredUserAndAnOpenSession) {
  auto& cloud = signIn("");
  // The two conditions are taken away in turn: this change lacks a stored user, while the next has
  // the user id but a closed session. Both must still be stored on the device.
  PlayerStats::setOverallStars(5);
  cloud.sessionOpen = false;
  PlayerStats::saveFirebaseUID("uid42");
  PlayerStats::setOverallStars(6);
  EXPECT_FALSE(CloudRecord::shared().isWritable());
  EXPECT_TRUE(cloud.writes.empty());
  EXPECT_EQ(PlayerStats::getOverallStars(), 6);
  EXPECT_FALSE(loggedContaining("Firebase Helper"));
}

TEST_F(GameTest, AUserIdThatWouldPointElsewhereInTheDatabaseIsNotWrittenTo) {
  auto& cloud = signIn("../otherUser");
  PlayerStats::setOverallStars(5);
  // The id becomes part of the record's path, so one with path parts in it must stop the write
  // before it is sent. The local total is kept regardless.
  EXPECT_TRUE(cloud.writes.empty());
  EXPECT_EQ(PlayerStats::getOverallStars(), 5);
  EXPECT_TRUE(loggedContaining("not a valid record key"));
}

TEST_F(GameTest, ProgressSurvivesClosingTheStore) {
  freshInstall();
  PlayerStats::setStarsAchieved(2, 3);
  PlayerStats::saveNewHighestUnlockedLevel(4);
  PlayerStats::setSound(false);
  PlayerStats::saveFacebookFriend("1", "abc", 17);
  // Closes the shared store, so the reads below open it again and must find the values in the
  // file, not in memory.
  engine::SettingsStore::closeShared();
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(3), 2);
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 4);
  EXPECT_FALSE(PlayerStats::getSoundState());
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("1").friendId, "abc");
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("1").score, 17);
}

// Stored values come from old builds, other programs and soon the cloud: each is read within its
// range. One above it means past the end and reads as the top, one below it is the key's default,
// with one log line however often it is read.
TEST_F(GameTest, StoredValuesAboveTheirRangeReadAsTheTopAndBelowItAsTheDefault) {
  // The stored value is wider than an int so that a case can hold numbers an int cannot. The
  // reader is a plain function pointer, so the lambdas in the table must not capture anything.
  struct Case {
    const char* key;
    long long stored;
    int (*read)();
    int expected;
  };
  const Case cases[] = {
      {"kCurrentLevel", 500, PlayerStats::getCurrentLevel, 108},
      {"kCurrentLevel", -4, PlayerStats::getCurrentLevel, 1},
      {"kCurrentLevel", 108, PlayerStats::getCurrentLevel, 108},
      {"kCurrentLevel", 109, PlayerStats::getCurrentLevel, 108},
      {"kHighestUnlockedLevel", 0, PlayerStats::getHighestUnlockedLevel, 1},
      {"kHighestUnlockedLevel", 500, PlayerStats::getHighestUnlockedLevel, 108},
      {"kHighestUnlockedLevel", 4294967297LL, PlayerStats::getHighestUnlockedLevel, 108},
      {"kStarsAchievedInLevel7", 4, [] { return PlayerStats::getStarsAchievedForLevel(7); }, 3},
      {"kStarsAchievedInLevel7", -1, [] { return PlayerStats::getStarsAchievedForLevel(7); }, 0},
      {"kStarsAchievedInLevel7", 3, [] { return PlayerStats::getStarsAchievedForLevel(7); }, 3},
      {"kOverallStars", -2, PlayerStats::getOverallStars, 0},
      {"kOverallMoves", -2147483648LL, PlayerStats::getOverallMoves, 0},
      {"kCurrentCollectab#defineype", 7, PlayerStats::getCurrentCollectableType, 6},
      {"kStarsToGiveForFacebookInvite", -30, PlayerStats::getStarsToGiveForFacebookInvite, 0},
      // Beyond the int range is its nearest end, not the low bits of the number.
      {"kOverallTime", 4294967297LL, PlayerStats::getOverallTime, 2147483647},
      {"kOverallTime", -4294967297LL, PlayerStats::getOverallTime, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.stored));
    // Closed before its file is removed, so that no open connection goes on using the deleted file
    // and every case starts from a new one.
    engine::SettingsStore::closeShared();
    std::filesystem::remove(directory + "/settings.sqlite");
    {
      // Written the way another program or an old build would.
      engine::SettingsStore raw(directory + "/settings.sqlite");
      // Creates the table and the row. The UPDATE below changes only an existing row, and SQLite
      // reports success even when it matches none.
      raw.setString(c.key, "");
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((directory + "/settings.sqlite").c_str(), &db), SQLITE_OK);
    // Plain SQL puts the number in the file past the typed setters. 4294967297 is 2^32 + 1, whose
    // low 32 bits are 1, so a reader that cut it to an int would return a believable level 1
    // instead of 108.
    const std::string sql = "UPDATE settings SET type = 2, value = " + std::to_string(c.stored) + " WHERE key = '" +
                            c.key + "'";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    logLines.clear();
    EXPECT_EQ(c.read(), c.expected);
    // The second read must give the same value without a second log line.
    EXPECT_EQ(c.read(), c.expected);
    // A line is due when the result differs from the stored number, except when the number is only
    // cut to the largest int. So 4294967297 read as a time gives 2147483647 silently, while the
    // same number read as a level gives 108 and is logged.
    const bool refused = c.expected != c.stored && !(c.stored > 2147483647LL && c.expected == 2147483647);
    EXPECT_EQ(logLines.size(), refused ? 1u : 0u);
    if (refused) {
      // The log shows the number as stored, not the value it was brought down to.
      EXPECT_TRUE(loggedContaining(std::string(c.key) + " holds " + std::to_string(c.stored)));
    }
  }
}

// A highest level stored past the last one is the last level: the levels already won stay open,
// and winning an early level never stores a lower level over it.
TEST_F(GameTest, AHighestLevelStoredPastTheEndKeepsEveryLevelOpenThroughAWin) {
  freshInstall();
  // Written straight to the store, since the value has to lie past the last level.
  engine::SettingsStore::shared().setInt(PlayerStats::kHighestUnlockedLevel, 500);
  ASSERT_EQ(PlayerStats::getHighestUnlockedLevel(), 108);
  EXPECT_FALSE(PlayerStats::isCurrentWonTheHigest(1));
  // 2 is compared with the 108 that 500 reads as. Were 500 read as the default 1, level 2 would
  // count as a new highest and be stored over it.
  PlayerStats::saveNewHighestUnlockedLevel(2);  // what winning level 1 asks for
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 108);
  EXPECT_TRUE(logged("Current won level is not the highest one. Not saving."));
}

TEST_F(GameTest, CountersStopAtTheLargestNumberInsteadOfTurningNegative) {
  auto& store = engine::SettingsStore::shared();
  store.setInt("kOverallTime", 2147483600);
  // 2147483600 + 100 is 53 more than an int can hold, so the sum stops at 2147483647, and the next
  // second added leaves it there.
  PlayerStats::saveOverallTime(100);
  EXPECT_EQ(PlayerStats::getOverallTime(), 2147483647);
  PlayerStats::saveOverallTime(1);
  EXPECT_EQ(PlayerStats::getOverallTime(), 2147483647);
  store.setInt("kOverallMoves", 2147483647);
  PlayerStats::saveOverallMoves(1);
  EXPECT_EQ(PlayerStats::getOverallMoves(), 2147483647);
  store.setInt("kChainValueForCookieTypeDonut", 2147483647);
  PlayerStats::saveNewChainValueForCookieType(CookieType(4));
  EXPECT_EQ(PlayerStats::getChainValueForCookieType(CookieType(4)), 2147483647);
  store.setInt("kOverallStars", 2147483647);
  PlayerStats::updateOverallStarsWith(3);
  EXPECT_EQ(PlayerStats::getOverallStars(), 2147483647);
  // Taking the whole amount away gives exactly 0, which shows that the capped total is still an
  // ordinary number to count down from.
  PlayerStats::updateOverallStarsWith(-2147483647);
  EXPECT_EQ(PlayerStats::getOverallStars(), 0);
}
