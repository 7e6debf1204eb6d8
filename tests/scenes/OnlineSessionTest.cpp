// The kept session and the friends, as the player meets them: the game on the headless engine
// and the game server on a free port, both real, the test as the player's browser and, with the
// server's operator token, as what other players do on their own devices. A lost cloud session
// signed in again from the kept social one, and a refused social session ending in the alert and
// a logout; a session resumed whatever the first screen; friends' pictures taken from the social
// server only; friends read again for every map and gone from it after a logout.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppDelegate.h"
#include "ButtonLevel.h"
#include "FirebaseHelper.h"
#include "InternetStatus.h"
#include "MainMenuScene.h"
#include "OnlineServices.h"
#include "OnlineScreenFixture.h"
#include "ServicesConfig.h"
#include "SettingsScene.h"
#include "TestBrowser.h"
#include "WorldMapScene.h"
#include "engine/Http.h"
#include "engine/Sprite.h"
#include "nibblebox/server/Server.h"

using namespace engine;

namespace {

constexpr const char* operatorToken = "session-test-operator-token";
constexpr const char* timeoutTitle = "Something went wrong..";

std::string imageOf(const Sprite* sprite) {
  if (!sprite || !sprite->getSpriteFrame() || !sprite->getSpriteFrame()->texture) return "";
  return sprite->getSpriteFrame()->texture->getPath();
}

std::string bytesOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A web server on the player's own machine that a stranger's record could name as its picture:
// it answers every request with a real picture and counts them.
struct PictureTrap {
  explicit PictureTrap(std::string picture) : body(std::move(picture)) {
    server.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      ++requests;
      response.set_content(body, "image/png");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~PictureTrap() {
    server.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

  std::string body;
  httplib::Server server;
  std::atomic<int> requests{0};
  int port = 0;
  std::thread thread;
};

}  // namespace

class OnlineSessionTest : public OnlineScreenTest {
 protected:
  void SetUp() override {
    OnlineScreenTest::SetUp();
    auto o = serverOptions();
    o.adminToken = operatorToken;
    startServer(o);
    pointTheGameAt(server->baseUrl());
  }

  // Another device: nothing of this one's data directory, the same server.
  void moveToANewDevice() {
    quitTheGame();
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.path() != assets && entry.path() != serverData) fs::remove_all(entry.path());
    }
    browser = Browser();
    freshInstall();
  }

  // Game time passing, the network answering as it goes.
  void playFor(double gameSeconds) {
    const double until = Director::shared().getTotalTime() + gameSeconds;
    runUntil([&] { return Director::shared().getTotalTime() >= until; }, 30);
  }

  bool everAlerted(const std::string& title) const {
    const auto& shown = Dialogs::shared().history();
    return std::any_of(shown.begin(), shown.end(), [&](const AlertSpec& a) { return a.title == title; });
  }

  // A first login from the login screen, with a profile made on the page (every player already
  // there ticked as a friend); the game then goes on to the main menu.
  void logInAsNewPlayer(const std::string& name) {
    startTheGame("login");
    openTheLoginPage();
    ASSERT_EQ(browser.loginAsNewPlayer(server->baseUrl(), opened.back(), name), "");
    ASSERT_TRUE(runUntil([&] { return count("Login callback") > 0 && onMainMenu(); })) << "the record never came";
  }
  std::string socialId() const { return OnlineServices::current()->social().user().id; }

  // What another device of that player writes to their record, as the server takes it.
  void theirDeviceWrites(const std::string& path, const std::string& json) {
    httplib::Client client(server->baseUrl());
    const auto answer = client.Put(("/" + path + ".json").c_str(), {{"Authorization", std::string("Bearer ") + operatorToken}},
                                   json, "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
  }
  static std::string levelEntry(int level, int stars) {
    return "{\"level\":" + std::to_string(level) + ",\"starsAchieved\":" + std::to_string(stars) + "}";
  }

  // The signed-in player's stars for a level as the server holds them (-1: none).
  int recordStars(int level) {
    OnlineServices* online = OnlineServices::current();
    if (!online || !online->signIn().signedIn()) return -1;
    services::Future read = online->database().get("users/" + online->signIn().user().localId + "/levelCompleted/kStarsAchievedInLevel" +
                                                   std::to_string(level) + "/starsAchieved");
    if (!runUntil([&] { return !read.pending(); }) || !read.value().IsInt()) return -1;
    return read.value().GetInt();
  }

  std::string sessionFile(const char* name) const { return directory + "/" + name; }

  // The world map's place of that level, below `node`.
  static const ButtonLevel* levelButton(const Node* node, int level) {
    if (!node) return nullptr;
    for (const auto& child : node->getChildren()) {
      if (auto* button = dynamic_cast<const ButtonLevel*>(child.get()); button && button->getLevel() == level) return button;
      if (const ButtonLevel* below = levelButton(child.get(), level)) return below;
    }
    return nullptr;
  }

};

TEST_F(OnlineSessionTest, ALostCloudSessionSignsInAgainWithTheKeptSocialOneWithoutAnAlert) {
  freshInstall();
  logInAsNewPlayer("Ada");
  const std::string uid = PlayerStats::getFirebaseUID();
  int level = 4;
  for (const char* lost : {"its file gone", "its refresh refused"}) {
    SCOPED_TRACE(lost);
    quitTheGame();
    if (level == 4) {
      ASSERT_TRUE(fs::remove(sessionFile("cloud-session.json")));
    } else {
      // An id token run out, and a refresh token the server no longer takes.
      rapidjson::Document kept;
      kept.Parse(bytesOf(sessionFile("cloud-session.json")).c_str());
      ASSERT_TRUE(kept.IsObject() && kept.HasMember("refreshToken") && kept.HasMember("expiresAt"));
      kept["refreshToken"].SetString("a-refresh-token-this-server-never-gave");
      kept["expiresAt"].SetDouble(1);
      std::ofstream(sessionFile("cloud-session.json"), std::ios::trunc) << services::wire::toJson(kept);
    }
    ASSERT_TRUE(fs::exists(sessionFile("social-session.json")));
    // Meanwhile Ada won a level on another device.
    ++level;
    theirDeviceWrites("users/" + uid + "/levelCompleted/kStarsAchievedInLevel" + std::to_string(level), levelEntry(level, 2));

    startTheGame("");
    ASSERT_TRUE(runUntil([&] { return count("Welcome back") == 1 && onMainMenu(); })) << "the record was never read";
    EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(level), 2);
    EXPECT_EQ(OnlineServices::current()->signIn().user().localId, uid);
    EXPECT_TRUE(fs::exists(sessionFile("cloud-session.json"))) << "the new cloud session is kept for the next start";
    playFor(16);
    EXPECT_FALSE(everAlerted(timeoutTitle));
    EXPECT_TRUE(FirebaseHelper::isValidToUpdateFirebase());

    // What is played from now on reaches the record.
    PlayerStats::setStarsAchieved(3, level + 10);
    EXPECT_TRUE(runUntil([&] { return recordStars(level + 10) == 3; }));
  }
}

TEST_F(OnlineSessionTest, ASocialSessionTheServerRefusesEndsInTheAlertAndALogout) {
  freshInstall();
  logInAsNewPlayer("Bea");
  quitTheGame();
  ASSERT_TRUE(fs::remove(sessionFile("cloud-session.json")));
  // The kept social session names a token the server never gave (its data lost, say).
  rapidjson::Document kept;
  kept.Parse(bytesOf(sessionFile("social-session.json")).c_str());
  ASSERT_TRUE(kept.IsObject() && kept.HasMember("accessToken"));
  kept["accessToken"].SetString("a-token-this-server-never-gave");
  std::ofstream(sessionFile("social-session.json"), std::ios::trunc) << services::wire::toJson(kept);

  startTheGame("");
  ASSERT_TRUE(runUntil([&] { return Dialogs::shared().isShowing(); }));
  EXPECT_EQ(Dialogs::shared().current()->title, timeoutTitle);
  EXPECT_FALSE(Facebook::Instance()->isLogon());
  EXPECT_FALSE(fs::exists(sessionFile("social-session.json")));
  EXPECT_TRUE(runUntil([&] { return onMainMenu(); }));
  EXPECT_EQ(count("Welcome back"), 0);
}

TEST_F(OnlineSessionTest, TheKeptSessionResumesWhateverTheFirstScreen) {
  freshInstall();
  logInAsNewPlayer("Cid");
  const std::string uid = PlayerStats::getFirebaseUID();
  struct Case {
    const char* screen;
    bool cloudSessionLost;
  };
  int level = 10;
  for (const Case& start : {Case{"main-menu", false}, Case{"world-map", true}, Case{"achievements", false},
                            Case{"settings", false}, Case{"play", true}}) {
    SCOPED_TRACE(start.screen);
    quitTheGame();
    if (start.cloudSessionLost) fs::remove(sessionFile("cloud-session.json"));
    // A level won on another device in between: the resumed session brings it here.
    ++level;
    theirDeviceWrites("users/" + uid + "/levelCompleted/kStarsAchievedInLevel" + std::to_string(level), levelEntry(level, 2));

    startTheGame(start.screen);
    ASSERT_TRUE(runUntil([&] { return count("Welcome back") == 1; })) << "the session never resumed";
    EXPECT_EQ(PlayerStats::getStarsAchievedForLevel(level), 2);
    // And what is won from there reaches the record.
    PlayerStats::setStarsAchieved(3, level + 40);
    EXPECT_TRUE(runUntil([&] { return recordStars(level + 40) == 3; }));
    EXPECT_FALSE(everAlerted(timeoutTitle));
  }
  // The world map, built before its record came, was built again with it.
  quitTheGame();
  theirDeviceWrites("users/" + uid + "/levelCompleted/kStarsAchievedInLevel1", levelEntry(1, 3));
  startTheGame("world-map");
  EXPECT_TRUE(runUntil([&] {
    const ButtonLevel* first = levelButton(canvas(), 1);
    return first && first->getStars() && imageOf(first->getStars()) == ButtonLevel::starsImage(3);
  }));
}

TEST_F(OnlineSessionTest, AFriendsPictureComesFromTheSocialServerWhateverTheirRecordNames) {
  PictureTrap trap(bytesOf((assets / "creator/StarFull.png").string()));
  ASSERT_NE(trap.port, 0);
  freshInstall();
  logInAsNewPlayer("Dan");
  const std::string danId = socialId();
  const std::string danUid = PlayerStats::getFirebaseUID();
  // Dan's record names a picture on this machine's own network.
  theirDeviceWrites("users/" + danUid + "/profileImageUrl", "\"" + trap.url() + "/dan.png\"");

  moveToANewDevice();
  logInAsNewPlayer("Eve");  // Dan ticked as a friend on the page
  ASSERT_TRUE(runUntil([&] { return count("Completed download image") == 1; }));
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("1").friendId, danUid);
  EXPECT_EQ(trap.requests, 0) << "the record's address was downloaded";
  httplib::Client client(server->baseUrl());
  const auto picture = client.Get(("/" + danId + "/picture?type=large").c_str());
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->status, 200);
  EXPECT_EQ(bytesOf(WorldMapScene::friendPictureFile(1)), picture->body);
}

TEST_F(OnlineSessionTest, FriendsAreReadAgainForEveryMapAndLeaveItAtALogout) {
  freshInstall();
  logInAsNewPlayer("Flo");
  const std::string floUid = PlayerStats::getFirebaseUID();
  theirDeviceWrites("users/" + floUid + "/score", "7");

  moveToANewDevice();
  logInAsNewPlayer("Gus");
  ASSERT_TRUE(runUntil([&] { return count("Completed download image") == 1; }));
  show(WorldMapScene::createScene());
  EXPECT_EQ(text("facebookFriendBestLevel1"), "7");
  EXPECT_EQ(imageOf(findAs<Sprite>("facebookUser1")), WorldMapScene::friendPictureFile(1));

  // Flo plays on at home; Gus's next map shows how far, while it is on screen.
  theirDeviceWrites("users/" + floUid + "/score", "12");
  show(WorldMapScene::createScene());
  EXPECT_TRUE(runUntil([&] { return text("facebookFriendBestLevel1") == "12"; }));
  EXPECT_EQ(imageOf(findAs<Sprite>("facebookUser1")), WorldMapScene::friendPictureFile(1));

  // Logged out from the settings, the map shows nobody's friends, and nothing brings them back.
  show(SettingsScene::createScene());
  tap("buttonFacebookLogInOut");
  ASSERT_FALSE(Facebook::Instance()->isLogon());
  show(WorldMapScene::createScene());
  playFor(3);
  for (int slot = 1; slot <= 3; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    EXPECT_EQ(text("facebookFriendBestLevel" + std::to_string(slot)), "0");
    EXPECT_EQ(imageOf(findAs<Sprite>("facebookUser" + std::to_string(slot))), "creator/FriendPlaceholder.png");
  }
}
