// The friends who play, as the world map will show them: each friend's records found on the
// real game server, the three best in the slots with their pictures, the polls on the fixed
// clock, and picture downloads that fail, are cut off, are refused or race for one slot.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "GameServerFixture.h"
#include "PlayerStats.h"
#include "User.h"

namespace fs = std::filesystem;

namespace {

std::string contentsOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "<no file " + path + ">";
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string pictureFile(int slot) {
  return engine::FileUtils::writableDirectory() + "/kFacebookFriendID" + std::to_string(slot) + ".png";
}

// A small HTTP server of the test's own on a free loopback port.
struct TestServer {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  void start() {
    // One request per connection: a connection kept open would hold stop() for its keep-alive.
    http.set_keep_alive_max_count(1);
    // Bound and listening here: connections wait for the thread to take them.
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  ~TestServer() {
    http.stop();
    if (thread.joinable()) thread.join();
  }
};

// A social server whose players' pictures arrive whole, fail, stop half-way, are too large or
// come late: the picture of the player with social id "first" is at /first/picture.
struct PictureServer : TestServer {
  const std::string first = std::string("\x89PNG first picture\0\x01", 21);
  const std::string second = std::string("\x89PNG second picture\xff", 20);
  PictureServer() {
    http.Get("/first/picture", [this](const httplib::Request&, httplib::Response& r) { r.set_content(first, "image/png"); });
    http.Get("/second/picture", [this](const httplib::Request&, httplib::Response& r) { r.set_content(second, "image/png"); });
    http.Get("/late-first/picture", [this](const httplib::Request&, httplib::Response& r) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      r.set_content(first, "image/png");
    });
    http.Get("/fails/picture", [](const httplib::Request&, httplib::Response& r) {
      r.status = 500;
      r.set_content("<html>try later</html>", "text/html");
    });
    // Promises 4000 bytes, sends 100, then hangs up.
    http.Get("/cut-off/picture", [](const httplib::Request&, httplib::Response& r) {
      r.set_content_provider(4000, "image/png", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        const std::string part(100, 'p');
        return sink.write(part.data(), part.size());
      });
    });
    http.Get("/huge/picture", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string(3u << 20, 'h'), "image/png");
    });
    start();
  }
};

// The game server's database behind a door the test opens: every read waits until then.
struct HeldDatabase : TestServer {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> waiting{0};
  explicit HeldDatabase(const std::string& target) {
    http.Get(".*", [this, target](const httplib::Request& q, httplib::Response& r) {
      ++waiting;
      {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
      }
      httplib::Client real(target);
      const auto answer = real.Get(q.target.c_str());
      if (!answer) {
        r.status = 502;
        return;
      }
      r.status = answer->status;
      r.set_content(answer->body, answer->get_header_value("Content-Type").c_str());
    });
    start();
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    opened.notify_all();
  }
  ~HeldDatabase() { release(); }
};

}  // namespace

class FriendsTest : public GameServerTest {
 protected:
  // Frames of the game, each 1/60 s on the fixed clock, while the network answers in real time.
  bool framesUntil(const std::function<bool()>& done, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      engine::HttpClient::shared().wait(5);
      backend.stepFrames(1);
    }
    return true;
  }
  // The friends' queries answered and delivered, with no game time passing.
  void readsAnswered() {
    ASSERT_TRUE(pumpUntil([] { return engine::HttpClient::shared().activeRequests() == 0; }));
  }

  // A friend of the player with a record of this score whose picture is the server's own.
  Player& friendScoring(const std::string& name, int score) {
    Player& p = newPlayer(name);
    writeRecord(p, "{\"userFBid\":\"" + p.socialId() + "\",\"userName\":\"" + name + "\",\"score\":" + std::to_string(score) +
                       ",\"profileImageUrl\":\"" + p.social->pictureUrl(p.socialId()) + "\"}");
    return p;
  }

  std::string pictureOf(const Player& p) {
    const auto answer = browser.go(p.social->pictureUrl(p.socialId()));
    return answer && answer->status == 200 ? answer->body : "<no picture>";
  }

  // The game's social server, where friends' pictures come from; the rest stays the game server.
  void socialServerAt(const std::string& url) {
    services::Endpoints e = services::Endpoints::onServer(server->baseUrl(), apiKey, appId);
    e.socialUrl = url;
    OnlineServices::connect(e, gameDir, [](const std::string&) { return true; });
  }

  void earlierSlots() {
    for (int slot = 1; slot <= 3; ++slot) {
      PlayerStats::saveFacebookFriend(std::to_string(slot), "earlier-" + std::to_string(slot), slot);
      std::ofstream(pictureFile(slot), std::ios::binary) << "earlier picture " << slot;
    }
  }
  void expectEarlierSlots(int from = 1) {
    for (int slot = from; slot <= 3; ++slot) {
      SCOPED_TRACE("slot " + std::to_string(slot));
      const FriendInfo kept = PlayerStats::getFacebookUserFriend(std::to_string(slot));
      EXPECT_EQ(kept.friendId, "earlier-" + std::to_string(slot));
      EXPECT_EQ(kept.score, slot);
      EXPECT_EQ(contentsOf(pictureFile(slot)), "earlier picture " + std::to_string(slot));
    }
  }
};

TEST_F(FriendsTest, FiveFriendsGiveTheTwoFortiesAndTheTwelveWithTheirPictures) {
  std::vector<Player*> friends;
  std::vector<std::string> ids;
  const int scores[] = {12, 40, 7, 40, 3};
  for (int i = 0; i < 5; ++i) {
    friends.push_back(&friendScoring("Friend" + std::to_string(i + 1), scores[i]));
    ids.push_back(friends.back()->socialId());
  }
  Player& stranger = friendScoring("Stranger", 99);
  connectGame(ids);
  ASSERT_EQ(Facebook::Instance()->getFriends().size(), 5u);
  earlierSlots();

  FirebaseHelper::Instance()->fetchFriends();
  EXPECT_TRUE(logged("  Calling Users..."));
  readsAnswered();
  backend.advance(1.0);

  const FriendInfo first = PlayerStats::getFacebookUserFriend("1");
  const FriendInfo second = PlayerStats::getFacebookUserFriend("2");
  const FriendInfo third = PlayerStats::getFacebookUserFriend("3");
  EXPECT_EQ(first.score, 40);
  EXPECT_EQ(second.score, 40);
  EXPECT_EQ(third.score, 12);
  // The slots hold cloud user ids, never social ids; the stranger plays better but is no friend.
  const std::vector<std::string> forties{first.friendId, second.friendId};
  EXPECT_TRUE((forties == std::vector<std::string>{friends[1]->uid(), friends[3]->uid()}) ||
              (forties == std::vector<std::string>{friends[3]->uid(), friends[1]->uid()}))
      << first.friendId << " " << second.friendId;
  EXPECT_EQ(third.friendId, friends[0]->uid());
  EXPECT_NE(first.friendId, stranger.uid());

  ASSERT_TRUE(framesUntil([&] { return countLogged("Completed download image") == 3; })) << "three pictures";
  auto playerWithUid = [&](const std::string& uid) {
    for (Player* p : friends)
      if (p->uid() == uid) return p;
    return friends[0];
  };
  EXPECT_EQ(contentsOf(pictureFile(1)), pictureOf(*playerWithUid(first.friendId)));
  EXPECT_EQ(contentsOf(pictureFile(2)), pictureOf(*playerWithUid(second.friendId)));
  EXPECT_EQ(contentsOf(pictureFile(3)), pictureOf(*friends[0]));
  EXPECT_NE(contentsOf(pictureFile(1)), contentsOf(pictureFile(2)));
  EXPECT_TRUE(logged("Path: " + pictureFile(1)));
  EXPECT_FALSE(fs::exists(pictureFile(1) + ".part"));

  // The schedule has ended: more time changes nothing.
  const std::size_t lines = logLines.size();
  backend.advance(6.0);
  EXPECT_EQ(logLines.size(), lines);
}

TEST_F(FriendsTest, ARecordClaimingAFriendAndAFriendWithoutARecordFillNoSlot) {
  Player& ann = friendScoring("Ann", 12);
  Player& bob = newPlayer("Bob");  // plays, but has no record yet
  // A stranger's record that says it is Ann's, to take her slot at a level of its choosing.
  Player& stranger = newPlayer("Stranger");
  rapidjson::Document claim;
  claim.Parse(("{\"userFBid\":\"" + ann.socialId() + "\",\"score\":108,\"profileImageUrl\":\"" +
               server->baseUrl() + "/probe\"}").c_str());
  const services::Future put = stranger.database->put("users/" + stranger.uid(), claim);
  ASSERT_TRUE(pumpUntil([&] { return !put.pending(); }));
  EXPECT_EQ(put.error(), services::ServiceError::PermissionDenied) << "the server refuses the claim";
  connectGame({ann.socialId(), bob.socialId()});
  earlierSlots();

  FirebaseHelper::Instance()->fetchFriends();
  readsAnswered();
  backend.advance(1.0);
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("1").friendId, ann.uid());
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("1").score, 12);
  ASSERT_TRUE(framesUntil([&] { return countLogged("Completed download image") == 1; }));
  EXPECT_EQ(contentsOf(pictureFile(1)), pictureOf(ann));
  expectEarlierSlots(2);
}

TEST_F(FriendsTest, NoMatchingFriendStoresNothing) {
  Player& ann = newPlayer("Ann");
  Player& bob = newPlayer("Bob");
  connectGame({ann.socialId(), bob.socialId()});
  earlierSlots();
  FirebaseHelper::Instance()->fetchFriends();
  readsAnswered();
  backend.advance(1.0);
  framesUntil([] { return false; }, 0.3);
  expectEarlierSlots();
  EXPECT_FALSE(loggedContaining("Path: "));
}

TEST_F(FriendsTest, AReadAnsweredAfterTheThirdPollIsTakenByTheFourthAndNoneAfterTheSixth) {
  Player& ann = friendScoring("Ann", 21);
  HeldDatabase held(server->baseUrl());
  connectGame({ann.socialId()}, held.url(""));
  earlierSlots();

  FirebaseHelper::Instance()->fetchFriends();
  ASSERT_TRUE(pumpUntil([&] { return held.waiting.load() == 1; })) << "one query for the one friend";
  backend.advance(3.0);
  expectEarlierSlots();
  held.release();
  readsAnswered();
  expectEarlierSlots();
  backend.advance(1.0);
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("1").friendId, ann.uid());
  EXPECT_EQ(PlayerStats::getFacebookUserFriend("1").score, 21);
}

TEST_F(FriendsTest, AReadUnansweredAfterSixPollsEndsTheFetchSilently) {
  Player& ann = friendScoring("Ann", 21);
  HeldDatabase held(server->baseUrl());
  connectGame({ann.socialId()}, held.url(""));
  earlierSlots();

  FirebaseHelper::Instance()->fetchFriends();
  ASSERT_TRUE(pumpUntil([&] { return held.waiting.load() == 1; }));
  backend.advance(6.0);
  held.release();
  // The last poll gave up the read: its answer is never waited for.
  EXPECT_EQ(engine::HttpClient::shared().activeRequests(), 0u);
  framesUntil([] { return false; }, 0.3);
  backend.advance(3.0);
  expectEarlierSlots();
}

TEST_F(FriendsTest, APictureThatFailsIsCutOffTooLargeOrNotOnTheWebLeavesTheEarlierFile) {
  PictureServer pictures;
  struct Case {
    const char* name;
    std::string socialServer;
    std::string socialId;
    const char* logLine;
  };
  const Case cases[] = {
      {"a server error", pictures.url(""), "fails", "Error downloading image"},
      {"cut off half-way", pictures.url(""), "cut-off", "Error downloading image"},
      {"larger than any profile picture", pictures.url(""), "huge", "Error downloading image"},
      {"no social id", pictures.url(""), "", "Friends: no social id for the picture of slot 2; not downloaded"},
      {"nobody listening", "http://127.0.0.1:1", "first", "Error downloading image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    socialServerAt(c.socialServer);
    logLines.clear();
    std::ofstream(pictureFile(2), std::ios::binary) << "earlier picture";
    // The record's own address is never where the picture comes from.
    Game::User user(c.socialId, pictures.url("/first/picture"), "Ann", 3, 0, 30);
    FirebaseHelper::Instance()->handleDownloadProfileFor(&user, 2);
    ASSERT_TRUE(framesUntil([&] { return logged(c.logLine); })) << c.socialId;
    framesUntil([] { return false; }, 0.1);
    EXPECT_EQ(contentsOf(pictureFile(2)), "earlier picture");
    EXPECT_FALSE(fs::exists(pictureFile(2) + ".part"));
    EXPECT_FALSE(logged("Completed download image"));
  }

  socialServerAt(pictures.url(""));
  logLines.clear();
  Game::User user("first", "", "Ann", 3, 0, 30);
  FirebaseHelper::Instance()->handleDownloadProfileFor(&user, 2);
  ASSERT_TRUE(framesUntil([&] { return logged("Completed download image"); }));
  EXPECT_EQ(logLines, (std::vector<std::string>{"Path: " + pictureFile(2), "Completed download image"}));
  EXPECT_EQ(contentsOf(pictureFile(2)), pictures.first);
}

TEST_F(FriendsTest, OfTwoDownloadsForOneSlotTheLaterWins) {
  PictureServer pictures;
  socialServerAt(pictures.url(""));
  // The earlier one is answered last: its picture must not take the slot.
  Game::User earlier("late-first", "", "Ann", 3, 0, 30);
  Game::User later("second", "", "Bob", 4, 0, 30);
  FirebaseHelper::Instance()->handleDownloadProfileFor(&earlier, 1);
  FirebaseHelper::Instance()->handleDownloadProfileFor(&later, 1);
  ASSERT_TRUE(framesUntil([&] { return logged("Completed download image"); }));
  framesUntil([] { return false; }, 0.6);
  EXPECT_EQ(contentsOf(pictureFile(1)), pictures.second);
  EXPECT_EQ(countLogged("Completed download image"), 1);

  // One after the other, each answered in turn: the second's bytes are the file's.
  Game::User again("first", "", "Ann", 3, 0, 30);
  FirebaseHelper::Instance()->handleDownloadProfileFor(&again, 1);
  ASSERT_TRUE(framesUntil([&] { return countLogged("Completed download image") == 2; }));
  FirebaseHelper::Instance()->handleDownloadProfileFor(&later, 1);
  ASSERT_TRUE(framesUntil([&] { return countLogged("Completed download image") == 3; }));
  EXPECT_EQ(contentsOf(pictureFile(1)), pictures.second);
}
