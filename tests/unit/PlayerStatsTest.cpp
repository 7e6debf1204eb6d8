// The progress store: keys, defaults, the starting state and what reaches the cloud record.

#include "PlayerStats.h"
#include "TestSupport.h"
#include "Worlds.h"

namespace {

void freshInstall() { PlayerStats::setupDefaultValues(0, 1, 30, {}, {}); }

}  // namespace

TEST_F(GameTest, FreshInstallReadsTheDefaultsAndTheStartingStateIsWritten) {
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
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("4").friendId, "");
  auto& store = engine::SettingsStore::shared();
  for (int level = 1; level <= 108; ++level) ASSERT_TRUE(store.hasKey("kStarsAchievedInLevel" + std::to_string(level)));
  EXPECT_FALSE(store.hasKey("kStarsAchievedInLevel109"));
  for (int k = 1; k <= 29; ++k) ASSERT_TRUE(store.hasKey("AchievementBadge" + std::to_string(k)));
  EXPECT_FALSE(store.hasKey("AchievementBadge30"));
  // The odd key of the collectable kind is stored exactly as stored data has it.
  PlayerStats::saveCurrentCollectableType();
  const int kind = store.getInt("kCurrentCollectab#defineype", 0);
  EXPECT_GE(kind, 1);
  EXPECT_LE(kind, 6);
  EXPECT_EQ(PlayerStats::getCurrentCollectableType(), kind);
}

TEST_F(GameTest, StartingStateIsWrittenOnceWhateverTheLaterArguments) {
  freshInstall();
  PlayerStats::setStarsAchieved(3, 5);
  logLines.clear();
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
  const std::vector<Case> cases = {{{{1, 3}, {2, 2}, {3, 1}}}, {{{5, 2}, {1, 3}, {2, 1}}}};
  for (const Case& c : cases) {
    engine::SettingsStore::shared().setBool("kFirstLaunch", false);
    for (int level = 1; level <= 108; ++level) PlayerStats::setStarsAchieved(3, level);
    PlayerStats::setupDefaultValues(12, 6, 30, c.levels, {});
    for (int level = 1; level <= 108; ++level) {
      int expected = 0;
      for (const auto& entry : c.levels) {
        if (entry.level == level) expected = entry.starsAchieved;
      }
      ASSERT_EQ(PlayerStats::getStarsAchievedForLevel(level), expected) << "level " << level;
    }
    EXPECT_EQ(PlayerStats::getOverallStars(), 12);
    EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 6);
  }
}

TEST_F(GameTest, RestoreResetsAchievementsOneToTwentyNineButKeepsThirty) {
  for (int k = 1; k <= 30; ++k) PlayerStats::setAchievementStatusCompleted(true, k);
  PlayerStats::setupDefaultValues(0, 1, 30, {}, {{7, true}});
  for (int k = 1; k <= 29; ++k) EXPECT_EQ(PlayerStats::getStatusForAchievement(k), k == 7) << k;
  EXPECT_TRUE(PlayerStats::getStatusForAchievement(30));
}

TEST_F(GameTest, HighestLevelNeverGoesDownButTheCloudStillHearsTheStoredOne) {
  auto& cloud = signIn();
  PlayerStats::saveNewHighestUnlockedLevel(7);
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
  PlayerStats::updateOverallStarsWith(-4);
  EXPECT_EQ(PlayerStats::getOverallStars(), -2);
  PlayerStats::setOverallStars(-2);  // unchanged, written all the same
  EXPECT_EQ(cloud.writesTo("users/uid42/userCurrentStars").size(), 3u);
  EXPECT_EQ(cloud.writesTo("users/uid42/userCurrentStars").back().second, "-2");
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
  PlayerStats::saveOverallTime(30);
  PlayerStats::saveOverallTime(12);
  PlayerStats::saveOverallMoves(9);
  EXPECT_EQ(PlayerStats::getOverallTime(), 42);
  EXPECT_EQ(PlayerStats::getOverallMoves(), 9);
  EXPECT_EQ(cloud.writes.size(), before);
}

TEST_F(GameTest, NothingReachesTheCloudWithoutAStoredUserAndAnOpenSession) {
  auto& cloud = signIn("");
  PlayerStats::setOverallStars(5);
  cloud.sessionOpen = false;
  PlayerStats::saveFirebaseUID("uid42");
  PlayerStats::setOverallStars(6);
  EXPECT_FALSE(FirebaseHelper::isValidToUpdateFirebase());
  EXPECT_TRUE(cloud.writes.empty());
  EXPECT_EQ(PlayerStats::getOverallStars(), 6);
  EXPECT_FALSE(loggedContaining("Firebase Helper"));
}

TEST_F(GameTest, AUserIdThatWouldPointElsewhereInTheDatabaseIsNotWrittenTo) {
  auto& cloud = signIn("../otherUser");
  PlayerStats::setOverallStars(5);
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
  engine::SettingsStore::closeShared();
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(3), 2);
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 4);
  EXPECT_FALSE(PlayerStats::getSoundState());
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("1").friendId, "abc");
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("1").score, 17);
}
