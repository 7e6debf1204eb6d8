// Progress that syncs right, with the game on the headless engine and the game server on a free
// port, both real: the sound switch survives restores, stars earned on one device and spent on
// another add up whichever syncs first, another account's progress brings its own level, and
// writes made while the server is down reach the record once it answers again.

#include <string>
#include <vector>

#include "AppDelegate.h"
#include "FirebaseHelper.h"
#include "InternetStatus.h"
#include "MainMenuScene.h"
#include "OnlineServices.h"
#include "OnlineScreenFixture.h"
#include "ServicesConfig.h"
#include "TestBrowser.h"
#include "engine/Http.h"
#include "nibblebox/server/Server.h"

using namespace engine;

class OnlineSyncTest : public OnlineScreenTest {
 protected:
  void SetUp() override {
    OnlineScreenTest::SetUp();
    shelf = directory + "/devices";
    startServer(0);
    pointTheGameAt(server->baseUrl());
  }

  // On `port` again after a stop, so the game finds it where it was.
  void startServer(int port) {
    auto o = serverOptions();
    o.port = port;
    OnlineScreenTest::startServer(o);
  }

  // The game quits and the player picks up another device: each keeps its own data directory
  // (progress, sessions); a device never used before starts empty.
  void useDevice(const std::string& name) {
    quitTheGame();
    if (!device.empty()) {
      fs::create_directories(fs::path(shelf) / device);
      for (const auto& entry : fs::directory_iterator(directory)) {
        const fs::path path = entry.path();
        if (path != assets && path != serverData && path != shelf) fs::rename(path, fs::path(shelf) / device / path.filename());
      }
    }
    device = name;
    const fs::path kept = fs::path(shelf) / name;
    if (fs::exists(kept)) {
      for (const auto& entry : fs::directory_iterator(kept)) fs::rename(entry.path(), fs::path(directory) / entry.path().filename());
      fs::remove(kept);
    }
  }

  // Every write the game has made is answered.
  bool writesAnswered() {
    return runUntil([] { return OnlineServices::current() && !OnlineServices::current()->hasWritesUnderWay(); });
  }

  // From the login screen, a new profile made on the login page. Gives the player's social id.
  std::string logInAsNewPlayer(const std::string& name) {
    openTheLoginPage();
    EXPECT_EQ(browser.loginAsNewPlayer(server->baseUrl(), opened.back(), name), "");
    EXPECT_TRUE(runUntil([&] { return count("Login callback") > 0; })) << "the record never came";
    EXPECT_TRUE(writesAnswered());
    return Facebook::Instance()->isLogon() ? OnlineServices::current()->social().user().id : "";
  }

  // From the login screen, a player already there chosen on the login page.
  void logInAs(const std::string& playerId) {
    logInAgainAs(playerId);
    ASSERT_TRUE(writesAnswered());
  }

  void logOut() {
    Facebook::Instance()->Logout();
    quitTheGame();
  }

  // The game started on the launch screen with the kept session: the record is synced and the
  // main menu follows.
  void resumeTheSession() {
    startTheGame("");
    ASSERT_TRUE(runUntil([&] { return count("Welcome back") == 1 && layerOf<MainMenuScene>() != nullptr; }));
    ASSERT_TRUE(writesAnswered());
  }

  static int intIn(const rapidjson::Value& record, const char* name) {
    return record.IsObject() && record.HasMember(name) && record[name].IsInt() ? record[name].GetInt() : -1;
  }
  static int starsIn(const rapidjson::Value& record, int level) {
    const std::string key = "kStarsAchievedInLevel" + std::to_string(level);
    if (!record.IsObject() || !record.HasMember("levelCompleted") || !record["levelCompleted"].HasMember(key.c_str())) return -1;
    return record["levelCompleted"][key.c_str()]["starsAchieved"].GetInt();
  }
  static bool badgeIn(const rapidjson::Value& record, int number) {
    const std::string key = "AchievementBadge" + std::to_string(number);
    return record.IsObject() && record.HasMember("achievements") && record["achievements"].HasMember(key.c_str()) &&
           record["achievements"][key.c_str()]["status"].GetBool();
  }
  // What the record's devices have added up to.
  static long long sharesIn(const rapidjson::Value& record) {
    long long sum = 0;
    if (record.IsObject() && record.HasMember("starsByDevice")) {
      for (const auto& share : record["starsByDevice"].GetObject()) sum += share.value.GetInt64();
    }
    return sum;
  }

  // A player who has played a while on this device without logging in: level 4, 42 stars.
  static void somePlaying() {
    freshInstall();
    PlayerStats::setFirstTimeInitData(false);
    PlayerStats::saveNewHighestUnlockedLevel(4);
    PlayerStats::setStarsAchieved(3, 1);
    PlayerStats::setStarsAchieved(2, 2);
    PlayerStats::setOverallStars(42);
  }

  std::string shelf;
  std::string device;
};

TEST_F(OnlineSyncTest, TheSoundSwitchStaysOffThroughTheRestoreOfALoginAndOfAResumedSession) {
  somePlaying();
  PlayerStats::setSound(false);
  logLines.clear();
  startTheGame("login");
  logInAsNewPlayer("Ada");
  EXPECT_EQ(count("First Launch"), 1) << "the login restored the progress";
  EXPECT_FALSE(PlayerStats::getSoundState());

  quitTheGame();
  resumeTheSession();
  EXPECT_FALSE(PlayerStats::getSoundState());
  EXPECT_FALSE(Audio::shared().isMusicPlaying());
}

TEST_F(OnlineSyncTest, StarsEarnedOnOneDeviceAndSpentOnAnotherAddUpWhicheverSyncsFirst) {
  struct Case {
    const char* player;
    std::vector<std::string> syncOrder;
  };
  for (const Case& c : {Case{"Bea", {"A", "B"}}, Case{"Cid", {"B", "A"}}}) {
    SCOPED_TRACE(c.player);
    const std::string a = std::string(c.player) + "-A";
    const std::string b = std::string(c.player) + "-B";
    // The account is made on device A with its 42 stars, and restored on device B.
    useDevice(a);
    somePlaying();
    startTheGame("login");
    const std::string playerId = logInAsNewPlayer(c.player);
    ASSERT_FALSE(playerId.empty());
    useDevice(b);
    freshInstall();
    startTheGame("login");
    logInAs(playerId);
    ASSERT_EQ(PlayerStats::getOverallStars(), 42);

    // Played away from the server: 10 stars earned on A, 4 spent on B.
    useDevice(a);
    PlayerStats::updateOverallStarsWith(10);
    useDevice(b);
    PlayerStats::updateOverallStarsWith(-4);

    // Each syncs as it starts, in the case's order; then the first one again.
    const std::string first = c.syncOrder[0] == "A" ? a : b;
    const std::string second = c.syncOrder[1] == "A" ? a : b;
    for (const std::string& each : {first, second, first}) {
      useDevice(each);
      resumeTheSession();
    }
    EXPECT_EQ(PlayerStats::getOverallStars(), 42 + 10 - 4);
    const rapidjson::Document stored = record();
    EXPECT_EQ(intIn(stored, "userCurrentStars"), 48);
    EXPECT_EQ(sharesIn(stored), 48) << services::wire::toJson(stored);
    useDevice(second);
    EXPECT_EQ(PlayerStats::getOverallStars(), 48);

    // Signed in, what a device spends reaches its share at once, and the other device hears of
    // it at its next sync.
    resumeTheSession();
    PlayerStats::updateOverallStarsWith(-8);
    ASSERT_TRUE(writesAnswered());
    useDevice(first);
    resumeTheSession();
    EXPECT_EQ(PlayerStats::getOverallStars(), 40);
    EXPECT_EQ(intIn(record(), "userCurrentStars"), 40);
    useDevice(std::string(c.player) + "-put-away");
  }
}

TEST_F(OnlineSyncTest, AnotherAccountsProgressBringsItsOwnLevelAndLeavesTheFirstOnesRecordAlone) {
  somePlaying();  // level 4
  startTheGame("login");
  const std::string first = logInAsNewPlayer("Dot");
  ASSERT_EQ(intIn(record(), "score"), 4);
  logOut();

  // A new player on this device starts at level 1, and so does what their friends see.
  startTheGame("login");
  const std::string second = logInAsNewPlayer("Eli");
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 1);
  EXPECT_EQ(intIn(record(), "score"), 1);
  PlayerStats::saveNewHighestUnlockedLevel(2);
  ASSERT_TRUE(writesAnswered());
  logOut();

  // Each comes back to their own level, whichever is higher.
  startTheGame("login");
  logInAs(first);
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 4);
  EXPECT_EQ(intIn(record(), "score"), 4);
  logOut();
  startTheGame("login");
  logInAs(second);
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 2);
  EXPECT_EQ(intIn(record(), "score"), 2);
}

TEST_F(OnlineSyncTest, WritesMadeWhileTheServerIsDownReachTheRecordOnceItAnswersAgain) {
  somePlaying();
  startTheGame("login");
  logInAsNewPlayer("Fay");
  const int port = server->port();
  server.reset();

  PlayerStats::setOverallStars(50);
  PlayerStats::setStarsAchieved(3, 5);
  PlayerStats::saveNewHighestUnlockedLevel(6);
  ASSERT_TRUE(runUntil([&] { return loggedContaining("userCurrentStars failed"); }));
  // Out of reach, the later writes wait: a place written again keeps only its latest value.
  PlayerStats::setOverallStars(60);
  PlayerStats::setAchievementStatusCompleted(true, 3);
  runUntil([] { return false; }, 1.5);
  EXPECT_FALSE(OnlineServices::current()->hasWritesUnderWay());

  startServer(port);
  ASSERT_TRUE(runUntil([&] {
    const rapidjson::Document now = record();
    return intIn(now, "userCurrentStars") == 60 && intIn(now, "score") == 6 && starsIn(now, 5) == 3 && badgeIn(now, 3);
  })) << services::wire::toJson(record());
  ASSERT_TRUE(writesAnswered());
  EXPECT_EQ(sharesIn(record()), 60);
  // The server's silence was noticed once per place, not tried again and again.
  EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                          [](const std::string& l) { return l.find("userCurrentStars failed") != std::string::npos; }),
            1);
}
