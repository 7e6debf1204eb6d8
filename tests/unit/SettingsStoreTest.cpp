// The settings store: typed values with defaults, kept in one SQLite file that survives a kill
// at any moment, and never lost or overwritten when the file is broken.

#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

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

// Mounts a small tmpfs at `where`; false with the reason where this process may not mount.
bool mountTmpfs(const std::string& where, std::string& why) {
  if (geteuid() != 0) {
    why = "mounting a small file system needs root";
    return false;
  }
  if (mount("tmpfs", where.c_str(), "tmpfs", 0, "size=1m") != 0) {
    why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Fills the file system holding `directory` to the last byte.
void fillDisk(const std::string& directory) {
  std::FILE* fill = std::fopen((directory + "/fill").c_str(), "wb");
  ASSERT_NE(fill, nullptr);
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), fill) == block.size() && std::fflush(fill) == 0) {
  }
  std::fclose(fill);
}

// Records what the store tells its listener.
struct HealthLog {
  std::vector<SettingsStore::Health> told;
  void listenTo(SettingsStore& store) {
    store.setHealthListener([this](SettingsStore::Health health) { told.push_back(health); });
  }
};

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
    SettingsStore store(path, 20);  // a short wait: the lock is not going away during the test
    EXPECT_FALSE(store.isPersistent());
    EXPECT_TRUE(loggedContaining("locked by another program"));
  }
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(filesIn(directory, "settings.sqlite.broken-").empty());
  SettingsStore store(path);
  EXPECT_EQ(store.getInt("kHighestUnlockedLevel", 1), 9);
}

// A full disk: a healthy store is read, never moved aside; the player hears once that progress
// cannot be saved, writes wait in memory and reach the file once space is freed.
TEST_F(GameTest, StoreOnAFullDiskKeepsReadingAndSavesOnceSpaceIsFreed) {
  const std::string disk = directory + "/disk";
  fs::create_directories(disk);
  std::string why;
  if (!mountTmpfs(disk, why)) GTEST_SKIP() << why;
  const std::string path = disk + "/settings.sqlite";
  {
    SettingsStore store(path);
    store.setInt("kHighestUnlockedLevel", 23);
    store.setInt("kOverallStars", 51);
  }
  fillDisk(disk);
  {
    SettingsStore store(path);
    HealthLog health;
    health.listenTo(store);
    EXPECT_TRUE(store.isPersistent());
    EXPECT_EQ(store.getInt("kHighestUnlockedLevel", 1), 23);
    EXPECT_EQ(store.health(), SettingsStore::Health::Saving);
    store.setInt("kHighestUnlockedLevel", 24);
    EXPECT_EQ(store.health(), SettingsStore::Health::DiskFull);
    EXPECT_EQ(store.addInt("kOverallStars", 3, 0), 54);
    EXPECT_EQ(store.getInt("kHighestUnlockedLevel", 1), 24);  // the game plays on with what it wrote
    EXPECT_EQ(health.told, std::vector<SettingsStore::Health>{SettingsStore::Health::DiskFull});
    EXPECT_TRUE(filesIn(disk, "settings.sqlite.broken-").empty());

    fs::remove(disk + "/fill");
    store.setBool("kSoundState", false);
    EXPECT_EQ(store.health(), SettingsStore::Health::Saving);
    EXPECT_EQ(health.told.size(), 1u);
  }
  {
    SettingsStore store(path);
    EXPECT_EQ(store.getInt("kHighestUnlockedLevel", 1), 24);
    EXPECT_EQ(store.getInt("kOverallStars", 0), 54);
    EXPECT_FALSE(store.getBool("kSoundState", true));
  }
  EXPECT_EQ(umount(disk.c_str()), 0);
}

// The same path without root: a file size limit makes every write fail with an I/O error, from
// the journal's shared index on opening to each commit. The store is read, kept, and saved again
// once the limit is lifted.
TEST_F(GameTest, StoreThatCannotWriteItsJournalIsKeptAndTriedAgain) {
  const std::string path = directory + "/settings.sqlite";
  {
    SettingsStore store(path);
    store.setInt("kCurrentLevel", 12);
  }
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit tiny = previous;
  tiny.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  {
    SettingsStore store(path);
    HealthLog health;
    health.listenTo(store);
    const int level = store.getInt("kCurrentLevel", 1);
    store.setInt("kCurrentLevel", 13);
    const SettingsStore::Health whileLimited = store.health();
    setrlimit(RLIMIT_FSIZE, &previous);
    EXPECT_EQ(level, 12);
    EXPECT_TRUE(store.isPersistent());
    EXPECT_EQ(whileLimited, SettingsStore::Health::NotSaving);
    EXPECT_EQ(health.told, std::vector<SettingsStore::Health>{SettingsStore::Health::NotSaving});
    store.setInt("kOverallMoves", 5);
    EXPECT_EQ(store.health(), SettingsStore::Health::Saving);
  }
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);
  EXPECT_TRUE(filesIn(directory, "settings.sqlite.broken-").empty());
  SettingsStore store(path);
  EXPECT_EQ(store.getInt("kCurrentLevel", 1), 13);
  EXPECT_EQ(store.getInt("kOverallMoves", 0), 5);
}

// A store that cannot be written (its folder or the file itself) is read as it is, and the
// player hears that progress is not saved. As root, permissions do not hold: the folder is a
// tmpfs remounted read-only, the file a read-only bind mount of itself.
TEST_F(GameTest, ReadOnlyStoreIsReadAndSaysItCannotSave) {
  for (const bool wholeFolder : {true, false}) {
    SCOPED_TRACE(wholeFolder ? "read-only folder" : "read-only file");
    const std::string folder = directory + (wholeFolder ? "/ro-folder" : "/ro-file");
    const std::string path = folder + "/settings.sqlite";
    fs::create_directories(folder);
    const bool root = geteuid() == 0;
    std::string why;
    if (root && wholeFolder && !mountTmpfs(folder, why)) GTEST_SKIP() << why;
    {
      SettingsStore store(path);
      store.setInt("kHighestUnlockedLevel", 31);
      store.setInt("kStarsAchievedInLevel30", 2);
    }
    if (root) {
      const std::string target = wholeFolder ? folder : path;
      if (!wholeFolder && mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind-mount the store read-only: " << std::strerror(errno);
      }
      ASSERT_EQ(mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | (wholeFolder ? 0 : MS_BIND), nullptr), 0)
          << std::strerror(errno);
    } else {
      chmod((wholeFolder ? folder : path).c_str(), wholeFolder ? 0555 : 0444);
    }
    const auto before = readFile(path);
    {
      SettingsStore store(path);
      HealthLog health;
      health.listenTo(store);
      EXPECT_TRUE(store.isPersistent());
      EXPECT_EQ(store.getInt("kHighestUnlockedLevel", 1), 31);
      EXPECT_EQ(store.getInt("kStarsAchievedInLevel30", 0), 2);
      EXPECT_EQ(store.health(), SettingsStore::Health::ReadOnly);
      store.setInt("kHighestUnlockedLevel", 32);
      EXPECT_EQ(store.getInt("kHighestUnlockedLevel", 1), 32);
      EXPECT_EQ(health.told, std::vector<SettingsStore::Health>{SettingsStore::Health::ReadOnly});
    }
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(filesIn(folder, "settings.sqlite.broken-").empty());
    EXPECT_FALSE(loggedContaining("not a usable settings store"));
    if (root) {
      EXPECT_EQ(umount((wholeFolder ? folder : path).c_str()), 0);
    } else {
      chmod((wholeFolder ? folder : path).c_str(), wholeFolder ? 0755 : 0644);
    }
  }
}

// A damaged store is moved aside, and the values a plain read of it still returns come back.
TEST_F(GameTest, DamagedStoreGivesBackTheValuesThatCanStillBeRead) {
  const std::string path = directory + "/settings.sqlite";
  {
    SettingsStore store(path);
    for (int i = 0; i < 400; ++i) store.setString("friend" + std::to_string(1000 + i), std::string(100, 'a' + i % 26));
  }
  // The last page is a leaf of the table: its rows are lost, the rows before it are not.
  const auto size = fs::file_size(path);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size - 4096));
    const std::string garbage(4096, '\xA5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  SettingsStore store(path);
  ASSERT_EQ(filesIn(directory, "settings.sqlite.broken-").size(), 1u);
  int carried = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string value = store.getString("friend" + std::to_string(1000 + i), "");
    if (value.empty()) continue;
    ++carried;
    ASSERT_EQ(value, std::string(100, 'a' + i % 26)) << i;
  }
  EXPECT_GT(carried, 200);
  EXPECT_LT(carried, 400);
  EXPECT_EQ(countLogged("SettingsStore: carried " + std::to_string(carried) + " value(s) over from the damaged store"), 1);
  EXPECT_EQ(store.health(), SettingsStore::Health::Saving);
  SettingsStore reopened(path);
  EXPECT_EQ(reopened.getString("friend1000", ""), std::string(100, 'a'));
}

// Two programs adding to one counter at the same moment: every increment is kept.
TEST_F(GameTest, TwoStoresOnOneFileNeverLoseAnIncrement) {
  const std::string path = directory + "/settings.sqlite";
  SettingsStore first(path);
  SettingsStore second(path);
  first.setInt("kChainValueForCookieTypeDonut", 67);
  const auto addMany = [](SettingsStore& store) {
    for (int i = 0; i < 300; ++i) store.addInt("kChainValueForCookieTypeDonut", 1, 0);
  };
  std::thread other(addMany, std::ref(second));
  addMany(first);
  other.join();
  EXPECT_EQ(first.getInt("kChainValueForCookieTypeDonut", 0), 667);
  EXPECT_EQ(second.getInt("kChainValueForCookieTypeDonut", 0), 667);
}
