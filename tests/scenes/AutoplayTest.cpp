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

namespace {

// How an attempt ended, from the program's log: the scene's end-of-level line and the bot's.
struct Ending {
  bool found = false;
  std::string outcome;  // "won" or "lost"
  int score = 0;
  int stars = 0;
  std::string board;  // hash of the kinds on the board at the end
  int moves = 0;
};

Ending endingOf(const std::string& log) {
  Ending ending;
  std::smatch scene, bot;
  if (!std::regex_search(log, scene, std::regex("GameScene: level 1 (won|lost), score (-?\\d+), stars (\\d), board ([0-9a-f]{8})")) ||
      !std::regex_search(log, bot, std::regex("autoplay: level ended after (\\d+) moves"))) {
    return ending;
  }
  ending.found = true;
  ending.outcome = scene[1];
  ending.score = std::stoi(scene[2]);
  ending.stars = std::stoi(scene[3]);
  ending.board = scene[4];
  ending.moves = std::stoi(bot[1]);
  return ending;
}

}  // namespace

// Seed 18 deals boards on which the bot uses all 12 moves of level 1 and never reaches its 110
// points: one of the deals a player who only plays matches loses. Boards, scoring, level 1
// or the bot's choice changing moves these figures.
TEST(AutoplayTest, SeedEighteenLosesLevelOneOnItsLastMoveAndTheStoreHoldsTheLoss) {
  char pattern[] = "/tmp/nibblebox-autoplay-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  const std::string args = "--seed 18 --level 1 --autoplay 300 --window 270x480 --screenshot " + directory + "/end.png";
  const ProgramRun first = runProgram(directory, args);
  ASSERT_EQ(first.exitCode, 0) << first.log;
  EXPECT_TRUE(std::filesystem::exists(directory + "/end.png"));
  const Ending ending = endingOf(first.log);
  ASSERT_TRUE(ending.found) << first.log;
  EXPECT_EQ(ending.outcome, "lost");
  EXPECT_EQ(ending.moves, 12);
  EXPECT_EQ(ending.score, -70);
  EXPECT_EQ(ending.stars, 0);

  {
    engine::SettingsStore store(directory + "/data/settings.sqlite");
    EXPECT_FALSE(store.getBool(PlayerStats::kCurrentLevelWinStatus, true));
    EXPECT_EQ(store.getInt("kStarsAchievedInLevel1", -1), 0);
    EXPECT_EQ(store.getInt(PlayerStats::kHighestUnlockedLevel, 0), 1);
    EXPECT_EQ(store.getInt(PlayerStats::kCurrentLevel, 0), 1);
    EXPECT_EQ(store.getInt(PlayerStats::kOverallStars, -1), 0);
  }

  // The same seed plays the same game: the same moves, score and final board.
  std::filesystem::remove_all(directory + "/data");
  const ProgramRun second = runProgram(directory, args);
  const Ending again = endingOf(second.log);
  ASSERT_TRUE(again.found) << second.log;
  EXPECT_EQ(again.outcome, ending.outcome);
  EXPECT_EQ(again.moves, ending.moves);
  EXPECT_EQ(again.score, ending.score);
  EXPECT_EQ(again.board, ending.board);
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
