// The settings store: typed values with defaults, kept in one SQLite file that survives a kill
// at any moment, and never lost or overwritten when the file is broken.

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace fs = std::filesystem;
using engine::SettingsStore;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> filesIn(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

}  // namespace

TEST_F(GameTest, StoreKeepsTypedValuesAcrossReopeningAndReadsDefaultsForUnwrittenKeys) {
  const std::string path = directory + "/settings.sqlite";
  {
    SettingsStore store(path);
    EXPECT_TRUE(store.isPersistent());
    EXPECT_EQ(store.getInt("kHighestUnlockedLevel", 1), 1);
    EXPECT_TRUE(store.getBool("kSoundState", true));
    EXPECT_EQ(store.getString("kFirebaseUID", "none"), "none");
    store.setInt("kHighestUnlockedLevel", 17);
    store.setInt("negative", -4);
    store.setBool("kSoundState", false);
    store.setString("kFacebookFriendID1", "friend \"one\" ' ; DROP TABLE settings; --");
    store.setString("empty", "");
  }
  SettingsStore store(path);
  EXPECT_EQ(store.getInt("kHighestUnlockedLevel", 1), 17);
  EXPECT_EQ(store.getInt("negative", 0), -4);
  EXPECT_FALSE(store.getBool("kSoundState", true));
  EXPECT_EQ(store.getString("kFacebookFriendID1", ""), "friend \"one\" ' ; DROP TABLE settings; --");
  EXPECT_EQ(store.getString("empty", "default"), "");
  EXPECT_TRUE(store.hasKey("empty"));
  EXPECT_FALSE(store.hasKey("never written"));
}

TEST_F(GameTest, StoreGivesTheDefaultWhenAKeyHoldsTextWhereANumberIsAsked) {
  SettingsStore store(directory + "/settings.sqlite");
  store.setString("kOverallStars", "lots");
  EXPECT_EQ(store.getInt("kOverallStars", 5), 5);
  EXPECT_TRUE(loggedContaining("kOverallStars holds text"));
  store.setInt("kOverallStars", 9);
  EXPECT_EQ(store.getInt("kOverallStars", 5), 9);
}

struct BrokenStoreCase {
  const char* name;
  void (*make)(const std::string& path);
};

void PrintTo(const BrokenStoreCase& c, std::ostream* out) { *out << c.name; }

class BrokenStoreTest : public GameTest, public ::testing::WithParamInterface<BrokenStoreCase> {};

TEST_P(BrokenStoreTest, IsMovedAsideWithItsBytesAndTheGameStartsFresh) {
  const std::string path = directory + "/settings.sqlite";
  GetParam().make(path);
  const std::string original = readFile(path);
  ASSERT_FALSE(original.empty());

  SettingsStore store(path);
  EXPECT_TRUE(store.isPersistent());
  EXPECT_EQ(store.getInt("kHighestUnlockedLevel", 1), 1);
  store.setInt("kHighestUnlockedLevel", 3);

  const auto aside = filesIn(directory, "settings.sqlite.broken-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readFile(aside[0]), original);
  ASSERT_EQ(std::count_if(logLines.begin(), logLines.end(),
                          [&](const std::string& l) { return l.find("moved it to " + aside[0]) != std::string::npos; }),
            1);
  SettingsStore reopened(path);
  EXPECT_EQ(reopened.getInt("kHighestUnlockedLevel", 1), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenStoreTest,
    ::testing::Values(
        BrokenStoreCase{"Garbage",
                        [](const std::string& p) {
                          std::ofstream(p) << "this is not a database at all, just some text that is long enough";
                        }},
        BrokenStoreCase{"AnotherProgramsDatabase",
                        [](const std::string& p) {
                          sqlite3* db = nullptr;
                          sqlite3_open(p.c_str(), &db);
                          sqlite3_exec(db, "CREATE TABLE photos (id INTEGER); INSERT INTO photos VALUES (1);", nullptr,
                                       nullptr, nullptr);
                          sqlite3_close(db);
                        }},
        BrokenStoreCase{"StoreCutShort",
                        [](const std::string& p) {
                          {
                            SettingsStore store(p);
                            for (int i = 0; i < 400; ++i) store.setString("key" + std::to_string(i), std::string(200, 'x'));
                          }
                          fs::resize_file(p, fs::file_size(p) / 2);
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameTest, StoreThatCannotBeCreatedRunsInMemoryAndSaysSo) {
  SettingsStore store(directory + "/no/such/folder/settings.sqlite");
  EXPECT_FALSE(store.isPersistent());
  store.setInt("kOverallStars", 4);
  EXPECT_EQ(store.getInt("kOverallStars", 0), 4);
  EXPECT_TRUE(loggedContaining("in memory only"));
}

// A child process writes values one by one and reports each write that returned; it is killed
// with SIGKILL in the middle. Every reported write must be there when the store is opened again.
TEST_F(GameTest, StoreKilledMidWayKeepsEveryCommittedWrite) {
  const std::string path = directory + "/settings.sqlite";
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    engine::setLogSink([](const std::string&) {});
    SettingsStore store(path);
    for (int i = 0;; ++i) {
      store.setInt("kStarsAchievedInLevel" + std::to_string(i), i % 4);
      store.setString("kFacebookFriendID" + std::to_string(i), "friend" + std::to_string(i));
      if (write(pipeEnds[1], &i, sizeof i) != sizeof i) _exit(1);
    }
  }
  close(pipeEnds[1]);
  int last = -1;
  int value = 0;
  while (last < 500 && read(pipeEnds[0], &value, sizeof value) == sizeof value) last = value;
  kill(child, SIGKILL);
  // The child may have reported a few more before it died.
  while (read(pipeEnds[0], &value, sizeof value) == sizeof value) last = value;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(last, 500);

  SettingsStore store(path);
  EXPECT_TRUE(filesIn(directory, "settings.sqlite.broken-").empty());
  for (int i = 0; i <= last; ++i) {
    ASSERT_EQ(store.getInt("kStarsAchievedInLevel" + std::to_string(i), -1), i % 4) << "write " << i;
    ASSERT_EQ(store.getString("kFacebookFriendID" + std::to_string(i), ""), "friend" + std::to_string(i));
  }
}

// A store locked by another program is in use, not broken: it is left exactly where it is.
TEST_F(GameTest, StoreLockedByAnotherProgramIsNeitherMovedNorTouched) {
  const std::string path = directory + "/settings.sqlite";
  {
    SettingsStore store(path);
    store.setInt("kHighestUnlockedLevel", 9);
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    SettingsStore store(path);
    EXPECT_FALSE(store.isPersistent());
    EXPECT_TRUE(loggedContaining("locked by another program"));
  }
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(filesIn(directory, "settings.sqlite.broken-").empty());
  SettingsStore store(path);
  EXPECT_EQ(store.getInt("kHighestUnlockedLevel", 1), 9);
}
