// What the data directory keeps across restarts, and how the server meets a damaged or busy
// database file, a signing key left open to others, and a full or read-only disk.

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "ServerFixture.h"

namespace servertest {
namespace {

// `SetUp` does not start the server, because many tests first set options or put files in place;
// calling `startServer` again on the same data directory is the restart. Tests that need a full or
// read-only disk run their body in a child process through `onDiskOfItsOwn`. What the body changes
// in the fixture stays in the child, so it reports as one string and the parent does the checking.
class PersistenceTest : public ServerTest {
 protected:
  void SetUp() override { ServerTest::SetUp(); }
  std::filesystem::path file() const { return dataDir / "nibblebox-server.sqlite"; }
  // A file that is missing or cannot be opened reads as "", so a comparison of before and after
  // also works where there is no database yet.
  std::string bytesOf(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // `made` is also false when the pipe could not be made, with `said` empty, and when the child
  // ended without a word.
  struct OwnDisk {
    bool made = false;  // false: this system gives no user namespace; `said` says why
    std::string said;   // what the body returned
  };

  // Runs `body` in a child process with a disk of its own: a tmpfs of `kilobytes` mounted at
  // `disk()`, in a user and mount namespace of its own, which needs no root and leaves the
  // machine's mounts alone.
  OwnDisk onDiskOfItsOwn(int kilobytes, const std::function<std::string()>& body) {
    // The mount point has to exist before the child mounts over it. The parent goes on seeing the
    // plain directory, since the mount is in the child's namespace alone.
    std::filesystem::create_directories(disk());
    OwnDisk result;
    int ends[2];
    if (::pipe(ends) != 0) return result;
    // The ids are read before the namespace is entered: inside it, until the maps are written, the
    // process no longer sees its own ids.
    const std::string user = std::to_string(::geteuid()), group = std::to_string(::getegid());
    // Besides keeping the mounts apart, the fork leaves a process with a single thread, which
    // unshare demands for a new user namespace. The test process may have more.
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ends[0]);
      // The kernel takes an id map in a single write, so a short write counts as a failure and is
      // not continued.
      const auto put = [](const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY);
        const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ::close(fd);
        return written;
      };
      std::string said;
      // For 1024 this gives "size=1024k,mode=0700", a disk of 1 MiB.
      const std::string size = "size=" + std::to_string(kilobytes) + "k,mode=0700";
      // The order matters. The namespace comes first, then "deny" in setgroups, without which an
      // unprivileged process may not write gid_map. A map such as "0 1000 1" makes user 1000
      // outside root inside, for one id. The mounts are then made private, so that the tmpfs does
      // not spread out of the namespace, and last the tmpfs is mounted.
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        said = std::string("0no user namespace here (") + std::strerror(errno) + ")";
      } else if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + user + " 1") ||
                 !put("/proc/self/gid_map", "0 " + group + " 1")) {
        said = "0no user mapping in the namespace";
      } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount("tmpfs", disk().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0) {
        said = std::string("0no tmpfs in the namespace (") + std::strerror(errno) + ")";
      } else {
        // The first character tells the parent whether the disk was there, '1' or '0', and the
        // rest is the text. A body that crashes sends nothing.
        said = "1" + body();
      }
      // A write to a pipe may take just part of the text, so the rest is sent in further rounds.
      for (size_t sent = 0; sent < said.size();) {
        const ssize_t n = ::write(ends[1], said.data() + sent, said.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::_exit(0);
    }
    ::close(ends[1]);
    // The parent has closed its own copy of the writing end by now. While that was open, the read
    // below would never see the end of the text.
    std::string heard;
    char buffer[4096];
    // The pipe is read to its end before the child is waited for. A child with more to say than
    // the pipe holds blocks until someone reads, and waiting first would leave both processes
    // stuck.
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) heard.append(buffer, static_cast<size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child leaves through _exit(0) on each path that reaches its end, so anything but a
    // normal exit means that a signal ended it.
    EXPECT_TRUE(WIFEXITED(status)) << "the child with the disk of its own crashed";
    // "0no user mapping in the namespace" becomes made = false with the text after the '0', which
    // the tests print as their reason to skip.
    result.made = !heard.empty() && heard[0] == '1';
    result.said = heard.empty() ? "the child said nothing" : heard.substr(1);
    return result;
  }

  std::filesystem::path disk() const { return dataDir / "disk"; }

  // Fills the disk to its last byte.
  bool fillDisk() {
    // The flush after each block brings a full disk to light at once: it puts the stream in a
    // failed state, and the next write ends the loop. The limit of 100000 blocks, about 6.5 GB, is
    // far above the 1 and 4 MiB used here and just keeps the loop finite.
    std::ofstream filler(disk() / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'f');
    for (int n = 0; n < 100000 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++n) filler.flush();
    filler.close();
    // Single bytes take what is left when a whole block no longer fits. They go to a second file,
    // so that a test can delete the large one to make room again.
    std::ofstream last(disk() / "filler-crumbs", std::ios::binary);
    for (int n = 0; n < 100000 && last.put('f'); ++n) last.flush();
    return true;
  }

  bool remountReadOnly() {
    // The flags of the first mount are repeated because a remount sets them anew and does not add
    // to them. This works in the child, where the process is root of its namespace and the tmpfs
    // is mounted.
    return ::mount(nullptr, disk().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
  }
};

TEST_F(PersistenceTest, EverythingSurvivesARestart) {
  startServer();
  const SignedIn lea = signIn("Lea");
  httplib::Client c = client();
  c.Put(db("/users/" + lea.uid, lea.idToken).c_str(), "{\"userFBid\":\"" + lea.playerId + "\",\"score\":12}", "application/json");
  c.Post(("/games/v1/leaderboards/b/scores?score=77"), {{"Authorization", "Bearer " + lea.idToken}}, "", "application/json");
  startServer();
  // A new client, since `c` was made for the server before the restart.
  httplib::Client after = client();
  EXPECT_EQ(after.Get(db("/users/" + lea.uid + "/score", lea.idToken).c_str())->body, "12") << "the old id token still holds";
  EXPECT_NE(after.Get(("/me?access_token=" + lea.accessToken).c_str())->body.find("Lea"), std::string::npos);
  EXPECT_NE(after.Get("/games/v1/leaderboards/b/scores/PUBLIC", {{"Authorization", "Bearer " + lea.idToken}})->body.find("\"scoreValue\":\"77\""),
            std::string::npos);
  // The link from social player to uid is stored too: signing in anew must not make a second user.
  EXPECT_EQ(signInAs(lea.playerId).uid, lea.uid);

  // Secrets at rest: the key and the file are their owner's only, refresh tokens only as hashes.
  struct stat info {};
  ASSERT_EQ(::stat((dataDir / "token-signing.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dataDir.c_str(), &info), 0);
  // Neither the group nor others may have any right to the directory; the owner's own bits are
  // left open.
  EXPECT_EQ(info.st_mode & 077, 0u);
  server->stop();
  // In SQLite's write-ahead mode recent changes can still be in the -wal file, so a token could be
  // there and not in the main file. Without such a file the second part is empty.
  const std::string stored = bytesOf(file()) + bytesOf(file().string() + "-wal");
  EXPECT_EQ(stored.find(lea.refreshToken), std::string::npos);
  EXPECT_EQ(stored.find(lea.accessToken), std::string::npos);
}

TEST_F(PersistenceTest, ADamagedFileIsMovedAsideAndTheServerStartsFresh) {
  std::filesystem::create_directories(dataDir);
  // The text is put in place before the first start and does not begin with SQLite's header, so it
  // cannot be opened as a database.
  const std::string garbage = "this was never a database of ours " + std::string(5000, 'x');
  std::ofstream(file(), std::ios::binary) << garbage;
  startServer();
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
    // Searching backwards from position 0 tests for a prefix; whatever follows "broken-" is left
    // open.
    if (entry.path().filename().string().rfind("nibblebox-server.sqlite.broken-", 0) == 0) aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(bytesOf(aside[0]), garbage) << "kept byte for byte";
  // A sign-in and a write show that the new database is in use, not merely that the process came
  // up.
  const SignedIn max = signIn("Max");
  EXPECT_EQ(client().Put(db("/users/" + max.uid + "/score", max.idToken).c_str(), "1", "application/json")->status, 200);
  // The server is still running and may log from its own threads, so the lines are read under
  // their lock.
  std::lock_guard<std::mutex> lock(logMutex);
  EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(), [](const std::string& line) {
    return line.find("moved it to") != std::string::npos;
  }));
}

TEST_F(PersistenceTest, ADataDirectoryServesOneServer) {
  startServer();
  const auto before = bytesOf(file());
  // Same options, and so the same data directory, while the first server is still up.
  nibblebox::server::ServerOptions second = options;
  nibblebox::server::Server other(second);
  EXPECT_FALSE(other.start());
  EXPECT_NE(other.lastError().find("held by another server"), std::string::npos) << other.lastError();
  EXPECT_EQ(bytesOf(file()), before) << "a busy file is not taken for a broken one";
  // Moving the file aside, as for a damaged one, would take the database away from the server that
  // is using it.
  for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
    EXPECT_EQ(entry.path().filename().string().find("broken"), std::string::npos);
  }
}

TEST_F(PersistenceTest, APortIsServedByOneServer) {
  startServer();
  const int port = server->port();
  signIn("Ola");  // leaves connections of this port behind when the server stops
  // The second server gets a data directory of its own, so that it is the port that stops it and
  // not the directory, which is held too.
  options.dataDir = (dataDir / "other").string();
  options.port = port;
  nibblebox::server::Server second(options);
  EXPECT_FALSE(second.start()) << "a port another server listens on is not shared";
  EXPECT_EQ(second.lastError(), "cannot listen on 127.0.0.1:" + std::to_string(port) + " (Address already in use)");
  // The first server's directory is put back, but `options.port` stays set, so the restart asks
  // for the very port it had. It must succeed although old connections may still linger there,
  // whereas two listeners at once must not.
  server->stop();
  options.dataDir = dataDir.string();
  startServer();
  EXPECT_EQ(server->port(), port) << "a restart takes its port again";
}

TEST_F(PersistenceTest, AnOpenSigningKeyIsClosedToOthers) {
  startServer();
  // The first run makes the key file. Its mode is widened while no server runs, so it is the next
  // start that has to narrow it.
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
  // Four is Ada, Bruno, Chiara and Dmitri, the players seeded; the newcomer is not counted.
  EXPECT_NE(friends->body.find("\"total_count\":4"), std::string::npos) << friends->body;
  const auto ada = c.Get(db("/users", newcomer.idToken, "&orderBy=%22userFBid%22&equalTo=%22100000000000001%22").c_str());
  EXPECT_NE(ada->body.find("\"userName\":\"Ada\""), std::string::npos);
  EXPECT_NE(ada->body.find("\"kStarsAchievedInLevel13\""), std::string::npos);
  // The picture's address has to carry the base address of the server now running, the second
  // start, and not that of the run that seeded first.
  EXPECT_NE(ada->body.find("\"profileImageUrl\":\"" + server->baseUrl() + "/100000000000001/picture?type=large\""), std::string::npos);
  EXPECT_EQ(c.Get("/100000000000001/picture")->status, 200);
}

// Two players on one demo server see each other and the demo players, whichever came first.
TEST_F(PersistenceTest, TheDemoPlayersAndNewProfilesAreAllFriends) {
  // Early signs in before the server is a demo at all, so the seeding has to make friends of a
  // profile that was there already. The second demo start shows that repeating it adds no name
  // twice.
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
    // The names are kept in the order of the answer, and a repeated name would show up twice.
    for (auto it = std::sregex_iterator(body.begin(), body.end(), name); it != std::sregex_iterator(); ++it) {
      names.push_back((*it)[1].str());
    }
    return names;
  };
  using Names = std::vector<std::string>;
  // The vectors are compared in order, so the list has to come sorted by name as well as complete.
  // Each player's own name is missing from their list; the last of the three is Ada's.
  EXPECT_EQ(namesOf(early.accessToken), (Names{"Ada", "Bruno", "Chiara", "Dmitri", "Late"}));
  EXPECT_EQ(namesOf(late.accessToken), (Names{"Ada", "Bruno", "Chiara", "Dmitri", "Early"}));
  EXPECT_EQ(namesOf(signInAs("100000000000001").accessToken), (Names{"Bruno", "Chiara", "Dmitri", "Early", "Late"}));
}

// The start-up message says why the data folder cannot be used, in the words an operator looks
// for, and a database already there is left exactly as it was.
TEST_F(PersistenceTest, AFullOrReadOnlyDiskIsNamedAtStartUp) {
  // `withData` means that a server has run in the folder before the disk is filled or locked.
  // `folder` lies below the disk, and `says` is what the error must contain.
  struct Case {
    const char* what;
    bool withData, full, readOnly;
    std::string folder, says;
  };
  const std::vector<Case> cases = {
      {"a full disk", false, true, false, "data", "no space left"},
      {"a full disk under a database of yesterday", true, true, false, "data", "no space left"},
      {"a read-only disk", false, false, true, "data", "read-only"},
      {"a read-only disk with a database of yesterday", true, false, true, "data", "read-only"},
      {"a read-only disk without the data folder", false, false, true, "new", "read-only"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    const std::filesystem::path folder = disk() / one.folder;
    // Each case gets a new child and so a new, empty disk. The options set inside are the child's
    // copy and do not carry over to the next case.
    const OwnDisk run = onDiskOfItsOwn(1024, [&]() -> std::string {
      // The "new" case leaves the folder out, so that the server itself has to try to create it on
      // the read-only disk.
      if (one.folder == "data") std::filesystem::create_directories(folder);
      options.dataDir = folder.string();
      if (one.withData) {
        nibblebox::server::Server first(options);
        if (!first.start()) return "the first start failed: " + first.lastError();
        first.stop();
      }
      // The copy for comparison is taken before the disk is filled or locked, and the database
      // made before that, as it could not be written later.
      const std::string before = bytesOf(folder / "nibblebox-server.sqlite");
      if (one.full && !fillDisk()) return "the disk could not be filled";
      if (one.readOnly && !remountReadOnly()) return std::string("the disk could not be made read-only: ") + std::strerror(errno);
      nibblebox::server::Server server(options);
      // A server that does start reports "started", which contains none of the expected words and
      // so fails the case.
      std::string said = server.start() ? "started" : server.lastError();
      server.stop();
      if (bytesOf(folder / "nibblebox-server.sqlite") != before) said += " [the database changed]";
      // With an error code in place of an exception, a folder that does not exist simply gives
      // nothing to loop over.
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().find("broken") != std::string::npos) said += " [moved aside]";
      }
      return said;
    });
    if (!run.made) GTEST_SKIP() << "needs a tmpfs in a user namespace of its own: " << run.said;
    EXPECT_NE(run.said.find(one.says), std::string::npos) << run.said;
    EXPECT_NE(run.said.find(folder.string()), std::string::npos) << "names the folder: " << run.said;
    EXPECT_EQ(run.said.find("[the database changed]"), std::string::npos) << run.said;
    EXPECT_EQ(run.said.find("[moved aside]"), std::string::npos) << run.said;
  }
}

TEST_F(PersistenceTest, AFolderTheServerMayNotWriteIsNamedReadOnly) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "running as root, whom a folder's permissions do not stop; the read-only disk case covers the rest";
  }
  const std::filesystem::path parent = dataDir / "locked";
  std::filesystem::create_directories(parent);
  ::chmod(parent.c_str(), 0500);
  options.dataDir = (parent / "data").string();
  nibblebox::server::Server refused(options);
  // The result is kept and checked after the folder's rights are restored. A failing assertion
  // leaves the test at once and would leave a locked folder behind.
  const bool started = refused.start();
  ::chmod(parent.c_str(), 0700);
  ASSERT_FALSE(started);
  EXPECT_NE(refused.lastError().find("read-only"), std::string::npos) << refused.lastError();
  EXPECT_NE(refused.lastError().find(options.dataDir), std::string::npos) << refused.lastError();
}

// While the disk is full every write is refused, and the log says so once, not once a write;
// once there is room again writes go through and the log says that once too.
TEST_F(PersistenceTest, AFullDiskIsLoggedOncePerOutage) {
  const OwnDisk run = onDiskOfItsOwn(4096, [this]() -> std::string {
    options.dataDir = (disk() / "data").string();
    // The server is started by hand here, so that a failed start travels back to the parent as
    // text.
    server = std::make_unique<nibblebox::server::Server>(options);
    if (!server->start()) return "the server did not start: " + server->lastError();
    const SignedIn ivy = signIn("Ivy");
    httplib::Client c = client();
    const auto put = [&](const std::string& value) {
      const auto reply = c.Put(db("/users/" + ivy.uid + "/saved", ivy.idToken).c_str(), value, "application/json");
      return reply ? std::to_string(reply->status) : "no reply";
    };
    // A JSON string of 600 KiB, which needs fresh space on the disk where a tiny value might still
    // find room.
    const std::string big = "\"" + std::string(600 * 1024, 'x') + "\"";
    std::string said = put("1");
    fillDisk();
    for (int refused = 0; refused < 3; ++refused) said += " " + put(big);
    // Deleting the large file gives the room back; the file of crumbs stays.
    std::filesystem::remove(disk() / "filler");
    said += " " + put(big) + " " + put("2");
    // The server is stopped before the log is copied, so lines written up to its end are in the
    // report. The statuses form the first line and the log follows, one entry to a line.
    server->stop();
    server.reset();
    std::lock_guard<std::mutex> lock(logMutex);
    for (const std::string& line : logLines) said += "\n" + line;
    return said;
  });
  if (!run.made) GTEST_SKIP() << "needs a tmpfs in a user namespace of its own: " << run.said;
  const std::string statuses = run.said.substr(0, run.said.find('\n'));
  // In order: a small write with room, three large ones on the full disk, then the large and a
  // small one after the filler is gone.
  EXPECT_EQ(statuses, "200 500 500 500 200 200") << run.said;
  std::vector<std::string> outage;
  // The text begins with the line break after the statuses, so the first line read is empty and is
  // passed over.
  std::istringstream lines(run.said.substr(statuses.size()));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("write") != std::string::npos) outage.push_back(line);
  }
  // Three writes were refused, yet there are two lines: one for the start of the outage and one
  // for its end. Any other log line containing "write" would be counted too.
  ASSERT_EQ(outage.size(), 2u) << run.said;
  EXPECT_NE(outage[0].find("no space left"), std::string::npos) << outage[0];
  EXPECT_NE(outage[0].find(disk().string()), std::string::npos) << "names the folder: " << outage[0];
  EXPECT_NE(outage[1].find("writes succeed again"), std::string::npos) << outage[1];
}

}  // namespace
}  // namespace servertest
