// What the data directory keeps across restarts, and how the server meets a damaged or busy
// database file and a signing key left open to others.

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "ServerFixture.h"

namespace servertest {
namespace {

class PersistenceTest : public ServerTest {
 protected:
  void SetUp() override { ServerTest::SetUp(); }
  std::filesystem::path file() const { return dataDir / "nibblebox-server.sqlite"; }
  std::string bytesOf(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(PersistenceTest, EverythingSurvivesARestart) {
  startServer();
  const SignedIn lea = signIn("Lea");
  httplib::Client c = client();
  c.Put(db("/users/" + lea.uid, lea.idToken).c_str(), "{\"userFBid\":\"" + lea.playerId + "\",\"score\":12}", "application/json");
  c.Post(("/games/v1/leaderboards/b/scores?score=77"), {{"Authorization", "Bearer " + lea.idToken}}, "", "application/json");
  startServer();
  httplib::Client after = client();
  EXPECT_EQ(after.Get(db("/users/" + lea.uid + "/score", lea.idToken).c_str())->body, "12") << "the old id token still holds";
  EXPECT_NE(after.Get(("/me?access_token=" + lea.accessToken).c_str())->body.find("Lea"), std::string::npos);
  EXPECT_NE(after.Get("/games/v1/leaderboards/b/scores/PUBLIC", {{"Authorization", "Bearer " + lea.idToken}})->body.find("\"scoreValue\":\"77\""),
            std::string::npos);
  EXPECT_EQ(signInAs(lea.playerId).uid, lea.uid);

  // Secrets at rest: the key and the file are their owner's only, refresh tokens only as hashes.
  struct stat info {};
  ASSERT_EQ(::stat((dataDir / "token-signing.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dataDir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
  server->stop();
  const std::string stored = bytesOf(file()) + bytesOf(file().string() + "-wal");
  EXPECT_EQ(stored.find(lea.refreshToken), std::string::npos);
  EXPECT_EQ(stored.find(lea.accessToken), std::string::npos);
}

TEST_F(PersistenceTest, ADamagedFileIsMovedAsideAndTheServerStartsFresh) {
  std::filesystem::create_directories(dataDir);
  const std::string garbage = "this was never a database of ours " + std::string(5000, 'x');
  std::ofstream(file(), std::ios::binary) << garbage;
  startServer();
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
    if (entry.path().filename().string().rfind("nibblebox-server.sqlite.broken-", 0) == 0) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(bytesOf(aside[0]), garbage) << "kept byte for byte";
  const SignedIn max = signIn("Max");
  EXPECT_EQ(client().Put(db("/users/" + max.uid + "/score", max.idToken).c_str(), "1", "application/json")->status, 200);
  std::lock_guard<std::mutex> lock(logMutex);
  EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(), [](const std::string& line) {
    return line.find("moved it to") != std::string::npos;
  }));
}

TEST_F(PersistenceTest, ADataDirectoryServesOneServer) {
  startServer();
  const auto before = bytesOf(file());
  nibblebox::server::ServerOptions second = options;
  nibblebox::server::Server other(second);
  EXPECT_FALSE(other.start());
  EXPECT_NE(other.lastError().find("held by another server"), std::string::npos) << other.lastError();
  EXPECT_EQ(bytesOf(file()), before) << "a busy file is not taken for a broken one";
  for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
    EXPECT_EQ(entry.path().filename().string().find("broken"), std::string::npos);
  }
}

TEST_F(PersistenceTest, APortIsServedByOneServer) {
  startServer();
  const int port = server->port();
  signIn("Ola");  // leaves connections of this port behind when the server stops
  options.dataDir = (dataDir / "other").string();
  options.port = port;
  nibblebox::server::Server second(options);
  EXPECT_FALSE(second.start()) << "a port another server listens on is not shared";
  EXPECT_EQ(second.lastError(), "cannot listen on 127.0.0.1:" + std::to_string(port) + " (Address already in use)");
  server->stop();
  options.dataDir = dataDir.string();
  startServer();
  EXPECT_EQ(server->port(), port) << "a restart takes its port again";
}

TEST_F(PersistenceTest, AnOpenSigningKeyIsClosedToOthers) {
  startServer();
  server->stop();
  ::chmod((dataDir / "token-signing.key").c_str(), 0644);
  startServer();
  struct stat info {};
  ASSERT_EQ(::stat((dataDir / "token-signing.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PersistenceTest, TheDemoSeedsFriendsWithProgressAndPictures) {
  options.demo = true;
  startServer();
  startServer();  // seeding twice adds nothing twice
  const SignedIn newcomer = signIn("Newcomer", true);
  httplib::Client c = client();
  const auto friends = c.Get(("/me/friends?access_token=" + newcomer.accessToken).c_str());
  EXPECT_NE(friends->body.find("\"total_count\":4"), std::string::npos) << friends->body;
  const auto ada = c.Get(db("/users", newcomer.idToken, "&orderBy=%22userFBid%22&equalTo=%22100000000000001%22").c_str());
  EXPECT_NE(ada->body.find("\"userName\":\"Ada\""), std::string::npos);
  EXPECT_NE(ada->body.find("\"kStarsAchievedInLevel13\""), std::string::npos);
  EXPECT_NE(ada->body.find("\"profileImageUrl\":\"" + server->baseUrl() + "/100000000000001/picture?type=large\""), std::string::npos);
  EXPECT_EQ(c.Get("/100000000000001/picture")->status, 200);
}

// Two players on one demo server see each other and the demo players, whichever came first.
TEST_F(PersistenceTest, TheDemoPlayersAndNewProfilesAreAllFriends) {
  startServer();
  const SignedIn early = signIn("Early");
  options.demo = true;
  startServer();
  startServer();
  const SignedIn late = signIn("Late", true);  // the login page offers everyone, all ticked
  httplib::Client c = client();
  const auto namesOf = [&c](const std::string& accessToken) {
    const std::string body = c.Get(("/me/friends?access_token=" + accessToken).c_str())->body;
    std::vector<std::string> names;
    const std::regex name("\"name\":\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), name); it != std::sregex_iterator(); ++it) {
      names.push_back((*it)[1].str());
    }
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(namesOf(early.accessToken), (Names{"Ada", "Bruno", "Chiara", "Dmitri", "Late"}));
  EXPECT_EQ(namesOf(late.accessToken), (Names{"Ada", "Bruno", "Chiara", "Dmitri", "Early"}));
  EXPECT_EQ(namesOf(signInAs("100000000000001").accessToken), (Names{"Bruno", "Chiara", "Dmitri", "Early", "Late"}));
}

}  // namespace
}  // namespace servertest
