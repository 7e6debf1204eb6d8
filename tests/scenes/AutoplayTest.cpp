// The program itself, headless: the bot plays level 1 through touches until the level ends,
// and the progress store on disk then holds the result of that attempt.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "PlayerStats.h"
#include "engine/FileUtils.h"
#include "engine/SettingsStore.h"

namespace {

struct ProgramRun {
  int exitCode;
  std::string log;
};

ProgramRun runProgram(const std::string& directory, const std::string& arguments) {
  const std::string logFile = directory + "/run.log";
  const std::string command = std::string(NIBBLEBOX_PROGRAM) + " --headless --data-dir " + directory + "/data " +
                              arguments + " > " + logFile + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(logFile);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

}  // namespace

TEST(AutoplayTest, PlaysLevelOneToItsEndAndTheStoreHoldsTheResult) {
  char pattern[] = "/tmp/nibblebox-autoplay-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string args = "--seed 7 --level 1 --autoplay 300 --window 270x480 --screenshot " + directory + "/end.png";
  const ProgramRun first = runProgram(directory, args);
  ASSERT_EQ(first.exitCode, 0) << first.log;
  EXPECT_TRUE(std::filesystem::exists(directory + "/end.png"));
  std::smatch found;
  ASSERT_TRUE(std::regex_search(first.log, found, std::regex("autoplay: level ended after (\\d+) moves"))) << first.log;
  const int moves = std::stoi(found[1]);
  EXPECT_GT(moves, 0);

  engine::SettingsStore store(directory + "/data/settings.sqlite");
  const bool won = store.getBool(PlayerStats::kCurrentLevelWinStatus, false);
  if (won) {
    EXPECT_GE(store.getInt("kStarsAchievedInLevel1", 0), 1);
    EXPECT_EQ(store.getInt(PlayerStats::kHighestUnlockedLevel, 1), 2);
    EXPECT_EQ(store.getInt(PlayerStats::kOverallMoves, 0), moves);
  } else {
    EXPECT_EQ(store.getInt("kStarsAchievedInLevel1", -1), 0);
    EXPECT_EQ(store.getInt(PlayerStats::kHighestUnlockedLevel, 1), 1);
    EXPECT_EQ(store.getInt(PlayerStats::kCurrentLevel, 0), 1);
  }

  // The same seed plays the same game.
  std::filesystem::remove_all(directory + "/data");
  const ProgramRun second = runProgram(directory, args);
  ASSERT_TRUE(std::regex_search(second.log, found, std::regex("autoplay: level ended after (\\d+) moves")));
  EXPECT_EQ(std::stoi(found[1]), moves);
  std::filesystem::remove_all(directory);
}

TEST(AutoplayTest, ALevelThatDoesNotExistIsRefused) {
  char pattern[] = "/tmp/nibblebox-autoplay-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const ProgramRun run = runProgram(directory, "--level 109 --frames 5");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.log.find("there is no level 109"), std::string::npos) << run.log;
  std::filesystem::remove_all(directory);
}
