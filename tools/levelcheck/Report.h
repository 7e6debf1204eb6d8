#pragma once
// What the checker found for each level, and the table, CSV, report and plot made of it.

#include <string>
#include <vector>

#include "Attempt.h"
#include "Board.h"

namespace levelcheck {

// What a level asks of each player. The middle player (who looks for runs of four) sets the
// pace: world 1 won at 0.75 to 0.95, world 2 at 0.55 to 0.8, world 3 at 0.4 to 0.7, and its
// median win uses at least 40% of the level's moves or time, so a level is never over before
// it starts. Levels 1 to 3 teach and may be gentler (won more often, and sooner), but never in
// one move at the median. The casual player wins every level at 0.1 or more (world 1 at 0.5
// or more on average); the expert wins with three stars now and then everywhere, but in worlds
// 2 and 3 at most 0.9 of its attempts are three-star wins.
struct Band {
  double low = 0;   // the middle player's win rate
  double high = 1;
  double ramp = 0;  // the rate the design aims at when the table gives none
};
Band bandFor(int level);
// Levels that may be won quickly and often: they teach the game.
bool isGentle(int level);

constexpr double middleShareUsed = 0.4;       // of the limit, at the middle player's median win
constexpr double casualFloor = 0.1;
constexpr double casualWorldOneMean = 0.5;
constexpr double expertThreeStarCeiling = 0.9;  // worlds 2 and 3

// What the bands look at, for one level at one limit and target. The report fills it from the
// check's attempts and the level writer from attempts played to the end, so both judge alike.
struct Judged {
  double casualRate = 0;
  double middleRate = 0;
  double expertRate = 0;
  double middleShare = 0;        // of the limit used at the middle player's median win; 0 without a win
  int fewestMedianWinMoves = 0;  // the least of the three players' median moves to a win (with a win)
  int expertThreeStars = 0;
  double expertThreeStarRate = 0;
};
// What keeps the level out of its bands, one short phrase each; empty when it fits.
std::vector<std::string> bandFaults(int level, const Judged& judged);

// What the design table says of a level, when it is given.
struct DesignNote {
  std::string shape;
  std::string role;      // "ramp" or "breather"
  double wanted = -1;    // the middle player's win rate the target was set for
};

// How one player fared at a level.
struct PlayerSummary {
  int attempts = 0;
  int wins = 0;
  double winRate = 0;
  int stars[4] = {0, 0, 0, 0};  // wins by stars, [1] to [3]
  int score[3] = {0, 0, 0};     // percentiles 10, 50, 90 at the end of the attempt
  int collected[3] = {0, 0, 0};
  int left[3] = {0, 0, 0};      // at a win; zeros when never won
  int winMoves[3] = {0, 0, 0};  // moves made to a win; zeros when never won
  double deadBoards = 0;        // per attempt
  double movesMade = 0;         // per attempt
};

struct LevelSummary {
  int level = 0;
  std::string error;  // the level could not be checked
  bool timed = false;
  int limit = 0;
  int targetScore = 0;
  int collectableTarget = 0;
  ShapeReport shape;
  DesignNote design;

  PlayerSummary casual;
  PlayerSummary middle;  // the band is the middle player's
  PlayerSummary expert;

  Band band;
  Judged judged() const;
  // The middle player's win rate lies in the band.
  bool inBand() const;
  // What keeps the level out of its bands, an unsound shape included.
  std::vector<std::string> faults() const;
  bool sound() const { return faults().empty(); }
  std::string verdict() const;
};

// The world-wide bands: the casual player's mean win rate in world 1. Empty when they hold.
std::vector<std::string> worldFaults(const std::vector<LevelSummary>& levels);

// Reads the level file's goals and shape, then sums up the players' attempts.
LevelSummary summarise(int level, const std::string& levelFile, const std::vector<AttemptResult>& casual,
                       const std::vector<AttemptResult>& middle, const std::vector<AttemptResult>& expert);
PlayerSummary summarisePlayer(const std::vector<AttemptResult>& attempts);

// Percentile q (0..1) of a list by nearest rank; 0 for an empty list.
int percentile(std::vector<int> values, double q);

struct RunInfo {
  int attempts = 0;
  unsigned long long seed = 0;
  int workers = 0;
  double seconds = 0;  // wall-clock time of the whole check
  double secondsPerMove = 2.5;        // the expert's
  double casualSecondsPerMove = 3.5;
  double middleSecondsPerMove = 3.0;
  bool lastStepWins = true;
  std::string plotFile;  // as linked from the report, may be empty
};

std::string formatTable(const std::vector<LevelSummary>& levels);
std::string formatCsv(const std::vector<LevelSummary>& levels);
std::string formatMarkdown(const std::vector<LevelSummary>& levels, const RunInfo& info);
// Draws the players' win rates (with the middle player's bands) and median scores against the target for every
// level with gnuplot. False with a message when gnuplot is missing or fails.
bool writePlot(const std::vector<LevelSummary>& levels, const std::string& pngFile, std::string& error);

}  // namespace levelcheck
