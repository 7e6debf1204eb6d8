// The game's online side end to end: the game on the headless engine and the game server on a
// free port, both real, the test as the player's browser. A login from the login screen, the
// record made from the device's progress, restored on a second device, merged for the same
// account, replaced by another account's without touching the first one's; progress pushed
// while signed in; a stored session resumed at start; a stalled sign-in running out into the
// alert and the main menu; the invite reward; Graph answers going to the latest caller.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "FirebaseHelper.h"
#include "GameServices.h"
#include "InternetStatus.h"
#include "LoginScene.h"
#include "MainMenuScene.h"
#include "OnlineServices.h"
#include "OnlineScreenFixture.h"
#include "ServicesConfig.h"
#include "SettingsScene.h"
#include "TestBrowser.h"
#include "WorldMapScene.h"
#include "engine/Http.h"
#include "engine/Texture.h"
#include "nibblebox/server/Server.h"

using namespace engine;

namespace {

struct Answer {
  bool success;
  std::string message;
  bool operator==(const Answer& o) const { return success == o.success && message == o.message; }
};

// A server that takes connections and never answers.
struct StalledServer {
  StalledServer() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port = ntohs(address.sin_port);
  }
  ~StalledServer() { close(fd); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  int fd = -1;
  int port = 0;
};

}  // namespace

class OnlineGameTest : public OnlineScreenTest {
 protected:
  void SetUp() override {
    OnlineScreenTest::SetUp();
    startServer();
    pointTheGameAt(server->baseUrl());
  }

  void startServer() {
    auto o = serverOptions();
    o.demo = true;
    OnlineScreenTest::startServer(o);
  }

  // Another device: nothing of this one's data directory, the same server.
  void moveToANewDevice() {
    quitTheGame();
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.path() != assets && entry.path() != serverData) fs::remove_all(entry.path());
    }
    browser = Browser();
  }

  static int starsIn(const rapidjson::Value& record, int level) {
    const std::string key = "kStarsAchievedInLevel" + std::to_string(level);
    if (!record.IsObject() || !record.HasMember("levelCompleted") || !record["levelCompleted"].HasMember(key.c_str())) return -1;
    return record["levelCompleted"][key.c_str()]["starsAchieved"].GetInt();
  }

  // Some progress of a player who has played a while on this device, without logging in.
  static void somePlaying() {
    freshInstall();
    PlayerStats::setFirstTimeInitData(false);
    PlayerStats::setFirstLaunch(false);
    PlayerStats::saveNewHighestUnlockedLevel(4);
    PlayerStats::setStarsAchieved(3, 1);
    PlayerStats::setStarsAchieved(2, 2);
    PlayerStats::setStarsAchieved(1, 3);
    PlayerStats::setOverallStars(42);
    PlayerStats::setAchievementStatusCompleted(true, 1);
  }

  static std::string wireText(const rapidjson::Value& value) { return services::wire::toJson(value); }
};

TEST_F(OnlineGameTest, AFirstLoginMakesTheRecordFromThisDevicesProgressAndLaterProgressReachesIt) {
  somePlaying();
  startTheGame("login");
  logInFromTheLoginScreen("Ada");
  const std::string uid = PlayerStats::getFirebaseUID();
  EXPECT_FALSE(uid.empty());
  EXPECT_TRUE(FirebaseHelper::isValidToUpdateFirebase());
  EXPECT_EQ(count("Save to firebase"), 1);
  EXPECT_TRUE(loggedContaining("JSON: {")) << "the record was made from the player's profile";

  rapidjson::Document stored = record();
  ASSERT_TRUE(stored.IsObject());
  EXPECT_STREQ(stored["userName"].GetString(), "Ada");
  EXPECT_EQ(stored["score"].GetInt(), 4);
  EXPECT_EQ(stored["userCurrentStars"].GetInt(), 42);
  EXPECT_EQ(stored["starsToGiveForFacebookInvite"].GetInt(), 30);
  EXPECT_EQ(stored["levelCompleted"].MemberCount(), 107u);
  EXPECT_EQ(stored["achievements"].MemberCount(), 29u);
  EXPECT_EQ(starsIn(stored, 1), 3);
  EXPECT_EQ(starsIn(stored, 3), 1);
  EXPECT_TRUE(stored["achievements"]["AchievementBadge1"]["status"].GetBool());
  EXPECT_NE(std::string(stored["profileImageUrl"].GetString()).find("/picture?type=large&return_ssl_resources=1"), std::string::npos);
  // The restore kept this device's progress, and the login screen moves on to the main menu.
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), 3);
  EXPECT_EQ(PlayerStats::getOverallStars(), 42);
  ASSERT_TRUE(runUntil([&] { return onMainMenu(); }));

  // Signed in, every change reaches the record without waiting.
  PlayerStats::setStarsAchieved(3, 3);
  PlayerStats::saveNewHighestUnlockedLevel(5);
  PlayerStats::setAchievementStatusCompleted(true, 2);
  ASSERT_TRUE(runUntil([&] {
    rapidjson::Document now = record();
    return starsIn(now, 3) == 3 && now["score"].GetInt() == 5 && now["achievements"]["AchievementBadge2"]["status"].GetBool();
  }));

  // Changes to one place in quick succession: the record ends with the last, however the
  // requests overtake each other on the way.
  for (int stars = 60; stars <= 100; ++stars) PlayerStats::setOverallStars(stars);
  ASSERT_TRUE(runUntil([&] { return record()["userCurrentStars"].GetInt() == 100; }));
  runUntil([] { return false; }, 0.3);
  EXPECT_EQ(record()["userCurrentStars"].GetInt(), 100);

  // And back out from the settings: nothing is pushed any more, the progress stays here.
  show(SettingsScene::createScene());
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log Out");
  tap("buttonFacebookLogInOut");
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");
  EXPECT_FALSE(Facebook::Instance()->isLogon());
  EXPECT_FALSE(FirebaseHelper::isValidToUpdateFirebase());
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(3), 3);
}

TEST_F(OnlineGameTest, TheSameAccountMergesASecondDeviceRestoresAndAStoredSessionResumesAtStart) {
  somePlaying();
  startTheGame("login");
  logInFromTheLoginScreen("Bea");
  const std::string uid = PlayerStats::getFirebaseUID();
  const std::string playerId = Facebook::Instance()->isLogon() ? OnlineServices::current()->social().user().id : "";
  ASSERT_FALSE(playerId.empty());

  // Back on this device later: the session is resumed from the launch screen to the main menu.
  quitTheGame();
  startTheGame("");
  ASSERT_TRUE(runUntil([&] { return onMainMenu(); }));
  EXPECT_EQ(count("Logon Facebook!"), 1);
  EXPECT_EQ(count("Welcome back"), 1);
  EXPECT_EQ(count("Not Login Facebook!"), 0);

  // Played logged out, so the record has less than the device (level 2: 3 stars here, 2
  // there). The same account again: the best of each is kept, the local stars win, and the
  // record gets what the device had better.
  Facebook::Instance()->Logout();
  PlayerStats::setOverallStars(50);
  PlayerStats::setStarsAchieved(3, 2);
  quitTheGame();
  startTheGame("login");
  logInAgainAs(playerId);
  EXPECT_EQ(PlayerStats::getFirebaseUID(), uid);
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(2), 3);
  ASSERT_TRUE(runUntil([&] { return starsIn(record(), 2) == 3; })) << "the merge never reached the record";
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), 3);
  EXPECT_TRUE(PlayerStats::getStatusForAchievement(1));
  EXPECT_EQ(PlayerStats::getOverallStars(), 50);

  // A second device, nothing played there: the record restores everything.
  moveToANewDevice();
  freshInstall();
  startTheGame("login");
  logInAgainAs(playerId);
  EXPECT_EQ(PlayerStats::getFirebaseUID(), uid);
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 4);
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), 3);
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(2), 3);
  EXPECT_TRUE(PlayerStats::getStatusForAchievement(1));
  EXPECT_EQ(PlayerStats::getOverallStars(), 50);
}

TEST_F(OnlineGameTest, AnotherAccountReplacesTheDevicesProgressAndNeverTouchesTheFirstOnesRecord) {
  somePlaying();
  startTheGame("login");
  logInFromTheLoginScreen("Cid");
  const std::string first = OnlineServices::current()->social().user().id;
  // The record is read once the restore's writes have all been answered.
  auto writesAnswered = [&] {
    return runUntil([] { return OnlineServices::current() && !OnlineServices::current()->hasWritesUnderWay(); });
  };
  ASSERT_TRUE(writesAnswered());
  const std::string firstRecord = wireText(record());

  // Logged out, another player logs in on this device with a new profile.
  Facebook::Instance()->Logout();
  quitTheGame();
  startTheGame("login");
  logInFromTheLoginScreen("Dot");
  EXPECT_NE(PlayerStats::getFirebaseUID(), "");
  // Dot's record starts afresh, and the device takes its level, stars and achievements.
  ASSERT_TRUE(writesAnswered());
  rapidjson::Document second = record();
  EXPECT_STREQ(second["userName"].GetString(), "Dot");
  EXPECT_EQ(second["score"].GetInt(), 1);
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 1);
  EXPECT_EQ(second["userCurrentStars"].GetInt(), 30);
  EXPECT_EQ(PlayerStats::getOverallStars(), 30);
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), 0);
  EXPECT_FALSE(PlayerStats::getStatusForAchievement(1));

  // The first player comes back: their record is as they left it, so is their progress.
  Facebook::Instance()->Logout();
  quitTheGame();
  startTheGame("login");
  logInAgainAs(first);
  ASSERT_TRUE(writesAnswered());
  rapidjson::Document again = record();
  again.RemoveMember("createdDate");
  rapidjson::Document before;
  before.Parse(firstRecord.c_str());
  before.RemoveMember("createdDate");
  EXPECT_EQ(wireText(again), wireText(before)) << "the other account's restore wrote into this record";
  EXPECT_EQ(PlayerStats::getHighestUnlockedLevel(), 4);
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), 3);
  EXPECT_EQ(PlayerStats::getOverallStars(), 42);
}

TEST_F(OnlineGameTest, WithoutAConnectionTheWaitSaysFalseAtOnceAndTrueWhenTheRecordStillArrives) {
  somePlaying();
  startTheGame("login");
  logInFromTheLoginScreen("Eve");
  const std::string uid = PlayerStats::getFirebaseUID();

  InternetStatus::setProbe([](const std::string&, int) { return false; });
  InternetStatus::setCloudAddress(server->baseUrl());
  ASSERT_TRUE(InternetStatus::waitForProbe(5));
  std::vector<Answer> answers;
  FirebaseHelper::Instance()->saveFBUserToFirebase(uid, [&](bool ok, const std::string& message) { answers.push_back({ok, message}); });
  EXPECT_EQ(answers, (std::vector<Answer>{{false, ""}}));
  EXPECT_EQ(count("Firebase Helper: no internet connection"), 1);
  ASSERT_TRUE(runUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<Answer>{{false, ""}, {true, ""}}));
  EXPECT_FALSE(Dialogs::shared().isShowing()) << "no time-out runs without a connection";
}

TEST_F(OnlineGameTest, AStalledSignInRunsOutAfterFifteenPollsIntoTheAlertTheLogoutAndTheMainMenu) {
  StalledServer stalled;
  ASSERT_NE(stalled.port, 0);
  services::Endpoints endpoints = services::Endpoints::onServer(server->baseUrl(), apiKey, appId);
  endpoints.signInUrl = stalled.url();
  ServicesConfig::shared().endpoints = endpoints;
  freshInstall();
  startTheGame("login");
  opened.clear();
  tap("buttonFacebookLogInOut");
  ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
  ASSERT_EQ(browser.loginAsNewPlayer(server->baseUrl(), opened.back(), "Gil"), "");
  ASSERT_TRUE(runUntil([&] { return count("OnLogin ") == 1; }));
  EXPECT_EQ(count("  Calling Auth::SignInWithCredential() Facebook credentials..."), 1);
  const double began = Director::shared().getTotalTime();
  auto until = [&](double seconds) {
    while (Director::shared().getTotalTime() < began + seconds - 1e-9) backend.stepFrames(1);
  };

  until(14.9);
  EXPECT_FALSE(Dialogs::shared().isShowing()) << "fourteen polls find the sign-in pending";
  EXPECT_NE(layerOf<LoginScene>(), nullptr);
  until(15.05);
  ASSERT_TRUE(Dialogs::shared().isShowing());
  EXPECT_EQ(Dialogs::shared().current()->title, "Something went wrong..");
  EXPECT_EQ(Dialogs::shared().current()->message.rfind("You have failed to authenticate to server. Please check your connection", 0), 0u);
  EXPECT_EQ(Dialogs::shared().current()->buttons, std::vector<std::string>{"OK"});
  EXPECT_FALSE(Facebook::Instance()->isLogon()) << "no record to write to, so the social session ends";
  until(15.55);
  EXPECT_TRUE(onMainMenu());
}

TEST_F(OnlineGameTest, AnInvitePaysFromThePoolThatShrinksByFiveUntilOops) {
  somePlaying();
  startTheGame("login");
  logInFromTheLoginScreen("Hal");
  ASSERT_EQ(PlayerStats::getStarsToGiveForFacebookInvite(), 30);
  const int starsBefore = PlayerStats::getOverallStars();

  // The real dialog once: the first friend the page lists is invited.
  opened.clear();
  Facebook::Instance()->openInviteDialog();
  ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
  const auto page = browser.go(opened.back());
  ASSERT_TRUE(page);
  const auto friends = matches(page->body, "name=\"to\" value=\"([^\"]+)\"");
  ASSERT_FALSE(friends.empty()) << "the demo players are the new player's friends";
  const auto sent = browser.submit(server->baseUrl(), page->body, "/dialog/apprequests/send", {{"to", friends[0]}});
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 302);
  ASSERT_TRUE(browser.go(sent->get_header_value("Location")));
  ASSERT_TRUE(runUntil([&] { return Dialogs::shared().isShowing(); }));
  EXPECT_EQ(Dialogs::shared().current()->title, "Congratulations");
  EXPECT_EQ(Dialogs::shared().current()->message, "You have invited some Facebook friends. For this you have earned 30 stars.");
  EXPECT_EQ(PlayerStats::getOverallStars(), starsBefore + 30);
  EXPECT_EQ(PlayerStats::getStarsToGiveForFacebookInvite(), 25);
  ASSERT_TRUE(runUntil([&] { return record()["starsToGiveForFacebookInvite"].GetInt() == 25; })) << "the pool travels with the record";

  // The rest of the pool, then nothing left; a cancelled invite pays nothing.
  Facebook::Instance()->onInviteFriendsResult(false, "cancelled");
  EXPECT_EQ(PlayerStats::getStarsToGiveForFacebookInvite(), 25);
  for (int pays : {25, 20, 15, 10, 5}) {
    const int before = PlayerStats::getOverallStars();
    Facebook::Instance()->onInviteFriendsResult(false, "ok");
    EXPECT_EQ(PlayerStats::getOverallStars(), before + pays);
  }
  const int before = PlayerStats::getOverallStars();
  Facebook::Instance()->onInviteFriendsResult(true, "");
  EXPECT_EQ(PlayerStats::getOverallStars(), before);
  EXPECT_EQ(Dialogs::shared().history().back().title, "Oops..");
  EXPECT_EQ(Dialogs::shared().history().back().message, "You have no invitation points left");
}

TEST_F(OnlineGameTest, TwoGraphRequestsBeforeTheFirstAnswerAnswerOnlyTheLatestCallerOnce) {
  somePlaying();
  startTheGame("login");
  logInFromTheLoginScreen("Ida");
  // The friends' fetch that follows a login is a request of the same kind: it is let finish.
  ASSERT_TRUE(runUntil([&] { return loggedContaining("Facebook: Fetched Friends with"); }));
  std::vector<std::string> first, second;
  Facebook::Instance()->graph({{"fields", "id, name"}}, "one", [&](const std::string& tag, const std::string&) { first.push_back(tag); },
                              "/me", "GET");
  Facebook::Instance()->graph({{"fields", "id"}}, "two", [&](const std::string& tag, const std::string& data) { second.push_back(tag + " " + data); },
                              "/me", "GET");
  ASSERT_TRUE(runUntil([&] { return !second.empty(); }));
  runUntil([] { return false; }, 0.5);
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(second.size(), 1u) << "the second answer finds no callback";
  EXPECT_NE(second[0].find("\"id\""), std::string::npos) << second[0];
}

TEST_F(OnlineGameTest, ALevelsStarsInTheRecordNeverGoDownAndAReinstallRestoresTheBest) {
  somePlaying();  // level 1 won with 3 stars
  startTheGame("login");
  logInFromTheLoginScreen("Jo");
  const std::string playerId = OnlineServices::current()->social().user().id;
  ASSERT_EQ(starsIn(record(), 1), 3);

  // Replays for 1 star, then 2: the device keeps the last result, the record the best.
  PlayerStats::setStarsAchieved(1, 1);
  PlayerStats::setStarsAchieved(2, 1);
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), 2);
  // A write nobody waits for says how it ended when the next one is sent.
  ASSERT_TRUE(runUntil([&] {
    PlayerStats::setOverallStars(PlayerStats::getOverallStars());
    return loggedContaining("kStarsAchievedInLevel1 failed: PUT") && loggedContaining("Permission denied");
  })) << "the lower write is refused";
  EXPECT_EQ(starsIn(record(), 1), 3);

  moveToANewDevice();
  freshInstall();
  startTheGame("login");
  logInAgainAs(playerId);
  EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(1), 3);
}

TEST_F(OnlineGameTest, ALoginFromTheWorldMapBringsTheThreeBestFriendsWithPicturesAndTheScoresReachTheBoards) {
  somePlaying();
  startTheGame("world-map");
  opened.clear();
  Node* button = find("buttonFacebookLogInOut");
  ASSERT_NE(button, nullptr);
  press(button);
  release(button);
  ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
  ASSERT_EQ(browser.loginAsNewPlayer(server->baseUrl(), opened.back(), "Kit"), "");
  // The demo players (best levels 23, 14, 9 and 5) are the new player's friends.
  ASSERT_TRUE(runUntil([&] { return count("Completed download image") == 3; }));
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("1").score, 23);
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("2").score, 14);
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("3").score, 9);
  for (int slot = 1; slot <= 3; ++slot) {
    EXPECT_NE(Texture::loadFile(WorldMapScene::friendPictureFile(slot)), nullptr) << "slot " << slot;
  }
  // The map reads them whenever it is built.
  show(WorldMapScene::createScene());
  EXPECT_EQ(text("facebookFriendBestLevel1"), "23");
  EXPECT_EQ(text("facebookFriendBestLevel3"), "9");
  snapshot("online-world-map-friends");

  // Signed in, the end of a level's scores go to the server's boards.
  GameServices::submitScore();
  services::ScoresPage page;
  ASSERT_TRUE(runUntil([&] {
    bool read = false;
    OnlineServices::current()->leaderboards().read(ServicesConfig::shared().bestLevelLeaderboardId, 10,
                                                   [&](const services::ScoresPage& p) {
                                                     page = p;
                                                     read = true;
                                                   });
    return runUntil([&] { return read; }) && page.hasPlayer;
  }));
  EXPECT_EQ(page.player.score, 4);
}

TEST_F(OnlineGameTest, ALoginWithTheServerOutOfReachEndsAtOnceAndTheButtonComesBack) {
  freshInstall();
  startTheGame("login");
  InternetStatus::setProbe([](const std::string&, int) { return false; });
  InternetStatus::setCloudAddress(server->baseUrl());
  ASSERT_TRUE(InternetStatus::waitForProbe(5));
  opened.clear();
  tap("buttonFacebookLogInOut");
  backend.stepFrames(2);
  EXPECT_TRUE(opened.empty()) << "no page that could not load";
  EXPECT_EQ(count("Facebook : the game server cannot be reached"), 1);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");
  ASSERT_NE(layerOf<LoginScene>(), nullptr);
  EXPECT_FALSE(layerOf<LoginScene>()->getIsLoggingIn());
}

TEST_F(OnlineGameTest, ALoginAtStartIsTheLoginScreensOwnAndMovesOnToTheMainMenu) {
  freshInstall();
  startTheGame("login", true);
  ASSERT_EQ(opened.size(), 1u) << "the login page opened at start";
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait");
  ASSERT_EQ(browser.loginAsNewPlayer(server->baseUrl(), opened.back(), "Lou"), "");
  ASSERT_TRUE(runUntil([&] { return onMainMenu(); }));
  EXPECT_TRUE(FirebaseHelper::isValidToUpdateFirebase());

  quitTheGame();
  StartOptions elsewhere;
  elsewhere.screen = "settings";
  elsewhere.logInAtStart = true;
  EXPECT_FALSE(AppDelegate(elsewhere).applicationDidFinishLaunching());
}
