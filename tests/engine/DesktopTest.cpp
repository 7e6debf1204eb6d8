// The desktop program's own parts: its command line and its log file.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BuiltInServer.h"
#include "LogFile.h"
#include "Options.h"
#include "engine/Http.h"

namespace {

struct Parsed {
  bool ok;
  Options options;
  std::string error;
};

// Runs parseOptions on a list of arguments as main would get them, with the program's name in
// front. The name goes in before the pointers are taken, because inserting moves the strings and
// would leave argv pointing at old ones. The list is taken by value since argv needs writable
// characters.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "nibblebox");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  Parsed result{false, {}, {}};
  result.ok = parseOptions(int(argv.size()), argv.data(), result.options, result.error);
  return result;
}

// The whole file as it is on disk now. A file that cannot be opened reads as empty text.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test a directory of its own under /tmp, deleted with all its contents afterwards. The
// built-in server's tests below use it as their data directory.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a string constant.
    char pattern[] = "/tmp/nibblebox-log-XXXXXX";
    directory = mkdtemp(pattern);
    path = directory + "/nibblebox.log";
  }
  void TearDown() override { std::filesystem::remove_all(directory); }
  std::string directory, path;
};

}  // namespace

TEST(OptionsTest, ScreensWorldsAndTheLogAreCheckedAsTheyAreRead) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // nullptr: accepted
  };
  // Besides bad values the table holds options that are good alone but not together, such as a
  // world without the world map. Numbers must be whole, so 2x is refused and not read as 2.
  const Case cases[] = {
      {{"--screen", "world-map", "--world", "2"}, nullptr},
      {{"--screen", "launch"}, nullptr},
      {{"--screen", "play", "--level", "12"}, nullptr},
      {{"--headless", "--screen", "settings"}, nullptr},
      {{"--log", "-"}, nullptr},
      {{"--log", "/tmp/game.log"}, nullptr},
      {{"--screen", "map"}, "--screen takes one of launch, login, main-menu, world-map"},
      {{"--screen", "World-Map"}, "not \"World-Map\""},
      {{"--screen", ""}, "--screen takes one of"},
      {{"--screen"}, "--screen needs a value"},
      {{"--screen", "world-map", "--world", "0"}, "--world takes a world from 1 to 3, not \"0\""},
      {{"--screen", "world-map", "--world", "4"}, "--world takes a world from 1 to 3"},
      {{"--screen", "world-map", "--world", "2x"}, "--world takes a world from 1 to 3"},
      {{"--world", "2"}, "--world picks the map of --screen world-map"},
      {{"--screen", "settings", "--world", "2"}, "--world picks the map"},
      {{"--screen", "world-map", "--level", "3"}, "--level opens the play scene"},
      {{"--screen", "launch", "--scene", "a.scenepack"}, "--scene shows a scene file on its own"},
      {{"--log", ""}, "--log takes a file, or - for the terminal"},
      {{"--log"}, "--log needs a value"},
      {{"--server", "http://192.168.1.20:8040"}, nullptr},
      {{"--server", "https://play.example.org/base/"}, nullptr},
      {{"--server", "ftp://192.168.1.20"}, "--server takes the server's address"},
      {{"--server", "http://"}, "--server takes the server's address"},
      {{"--server", "http://user:pw@host"}, "--server takes the server's address"},
      {{"--server", "http://host/?x=1"}, "--server takes the server's address"},
      {{"--server", "http://host name"}, "--server takes the server's address"},
      {{"--offline", "--server", "http://host"}, "--offline plays without a server"},
      {{"--offline", "--log-in"}, "--log-in needs the online services"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.ok, c.error == nullptr) << p.error;
    if (c.error) {
      EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    }
  }
  const Parsed map = parse({"--screen", "world-map", "--world", "3", "--log", "-"});
  EXPECT_EQ(map.options.screen, "world-map");
  EXPECT_EQ(map.options.world, 3);
  EXPECT_EQ(map.options.log, "-");
  // --log-in alone picks the login screen; naming that screen as well is fine, while the world map
  // or a level is refused.
  EXPECT_EQ(parse({"--log-in"}).options.screen, "login");
  EXPECT_EQ(parse({"--log-in", "--screen", "login"}).options.screen, "login");
  EXPECT_NE(parse({"--log-in", "--screen", "world-map"}).error.find("--log-in taps the login screen's button"), std::string::npos);
  EXPECT_FALSE(parse({"--log-in", "--level", "3"}).ok);
  const Parsed plain = parse({});
  EXPECT_EQ(plain.options.screen, "");  // the launch screen, as the game starts
  // 0 stands for no world given; --world itself takes 1 to 3, so the two cannot be confused.
  EXPECT_EQ(plain.options.world, 0);
  EXPECT_EQ(plain.options.log, "");
}

TEST(OptionsTest, TheHelpListsEveryOptionAndEveryScreen) {
  const std::string help = usageText();
  for (const char* option : {"--headless", "--data-dir", "--print-data-dir", "--assets", "--seed", "--scene", "--screen",
                             "--world", "--level", "--autoplay", "--attempts", "--frames", "--seconds", "--screenshot",
                             "--window", "--fullscreen", "--log", "--server", "--offline", "--log-in", "--help", "F11",
                             "Esc"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  for (const char* screen : {"launch", "login", "main-menu", "world-map", "achievements", "settings", "play"}) {
    EXPECT_NE(help.find(screen), std::string::npos) << screen;
  }
  // Measured line by line so the help fits a terminal of 100 columns.
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

TEST_F(LogFileTest, TheRunBeforeIsKeptAndTheFileIsOnlyTheOwners) {
  {
    // The scope ends the first run, so the second open finds a finished file and has to move it to
    // the .1 name.
    LogFile first;
    std::string error;
    ASSERT_TRUE(first.open(path, error)) << error;
    first.write("first run");
  }
  LogFile second;
  std::string error;
  ASSERT_TRUE(second.open(path, error)) << error;
  second.write("second run");
  EXPECT_NE(read(path + ".1").find("first run\n"), std::string::npos);
  EXPECT_EQ(read(path).find("first run"), std::string::npos);
  EXPECT_NE(read(path).find("second run\n"), std::string::npos);  // written at once, not on closing
  EXPECT_NE(read(path).find("log of the run started"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may read and write,
  // nobody else anything.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, ALongSessionNeverHoldsMoreThanTwiceTheCap) {
  const std::size_t cap = 4096;
  LogFile log;
  std::string error;
  ASSERT_TRUE(log.open(path, error, cap)) << error;
  const std::string line(99, 'x');
  // Each line is 99 x's, a number and a newline, at least 101 bytes, so 1000 lines are over 100
  // KB, some 25 times the cap. The log has to start a new file many times, and both the current
  // file and the one before must stay within the cap.
  for (int i = 0; i < 1000; ++i) log.write(line + std::to_string(i));
  EXPECT_LE(std::filesystem::file_size(path), cap);
  EXPECT_LE(std::filesystem::file_size(path + ".1"), cap);
  EXPECT_NE(read(path).find(line + "999\n"), std::string::npos);  // the latest lines are kept
  EXPECT_NE(read(path).find("the log went on past 4096 bytes"), std::string::npos);
}

TEST_F(LogFileTest, AFileThatCannotBeWrittenIsRefusedWithTheReason) {
  LogFile log;
  std::string error;
  EXPECT_FALSE(log.open(directory + "/no-such-folder/nibblebox.log", error));
  EXPECT_NE(error.find("cannot write the log to " + directory + "/no-such-folder/nibblebox.log: No such file"),
            std::string::npos)
      << error;
  EXPECT_FALSE(log.open(directory, error));  // a folder
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
  // A pipe nobody reads does not hold the game at its start.
  const std::string pipe = directory + "/pipe";
  // Opening a pipe for writing normally waits until someone reads it, so open has to refuse this
  // one without waiting.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(log.open(pipe, error));
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));  // never moved aside
}

TEST_F(LogFileTest, TheBuiltInServerKeepsItsPortAcrossRunsAndMovesWhenItIsTaken) {
  std::string error;
  int first = 0;
  {
    BuiltInServer server;
    ASSERT_TRUE(server.start(directory, "a-key", error)) << error;
    const std::string url = server.baseUrl();
    // rfind from position 0 is a starts-with check. The port is what follows the last colon.
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    first = std::stoi(url.substr(url.rfind(':') + 1));
    EXPECT_EQ(read(directory + "/server/port"), std::to_string(first) + "\n");
  }
  {
    BuiltInServer again;
    again.startInBackground(directory, "a-key");
    ASSERT_TRUE(again.finishStart(error)) << error;
    EXPECT_EQ(again.baseUrl(), "http://127.0.0.1:" + std::to_string(first)) << "a picture address stored last run still works";
    // Another program on that port: the next run takes a free one and keeps that instead.
    BuiltInServer elsewhere;
    // Started once so that /other gets its own server folder and port file, which the copy then
    // replaces with the port that again still holds. elsewhere must stop before moved starts,
    // because a data directory serves one server at a time.
    ASSERT_TRUE(elsewhere.start(directory + "/other", "a-key", error)) << error;
    std::filesystem::copy_file(directory + "/server/port", directory + "/other/server/port",
                               std::filesystem::copy_options::overwrite_existing);
    elsewhere.stop();
    BuiltInServer moved;
    ASSERT_TRUE(moved.start(directory + "/other", "a-key", error)) << error;
    EXPECT_NE(moved.baseUrl(), again.baseUrl());
    // The new port has to replace the taken one in the file, so that a later run can come back to
    // it.
    EXPECT_EQ(read(directory + "/other/server/port"), moved.baseUrl().substr(moved.baseUrl().rfind(':') + 1) + "\n");
  }
}

TEST_F(LogFileTest, TheBuiltInServersAddressComesAtOnceAndAStartThatFailsLaterGivesThePortBack) {
  BuiltInServer server;
  server.startInBackground(directory, "a-key");
  // Asked for before finishStart: the address has to be final already, since it is compared with
  // the one of the running server below.
  const std::string address = server.address();
  std::string error;
  ASSERT_TRUE(server.finishStart(error)) << error;
  EXPECT_EQ(address, server.baseUrl());

  // A second server on the same data directory binds a port of its own, hands it out, and then
  // cannot have the database: the port must be free again.
  BuiltInServer second;
  second.startInBackground(directory, "a-key");
  const std::string handedOut = second.address();
  ASSERT_FALSE(handedOut.empty());
  EXPECT_NE(handedOut, address);
  EXPECT_FALSE(second.finishStart(error));
  EXPECT_NE(error.find("held by another server"), std::string::npos) << error;
  const int port = std::stoi(handedOut.substr(handedOut.rfind(':') + 1));
  // Binding the port here works only if no socket still holds it, so success shows the failed
  // server closed its own. The probe binds the loopback address, the one the servers' own
  // addresses name.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << "the failed start kept port " << port;
  close(probe);
}
