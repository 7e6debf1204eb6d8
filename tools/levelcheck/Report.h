#pragma once
// What the checker found for each level, and the table, CSV, report and plot made of it.

#include <string>
#include <vector>

#include "Attempt.h"
#include "Board.h"

namespace levelcheck {

// The casual player's win rate a level is designed for: levels 1 to 6 at 0.9 or more, then a
// ramp down inside each world (world 1 from 0.85 to 0.5, world 2 from 0.7 to 0.35, world 3 from
// 0.6 to 0.25), 0.1 either side of it, and never below 0.2.
struct Band {
  double low = 0;
  double high = 1;
  double ramp = 0;
};
Band bandFor(int level);
// Whether a casual win rate suits the level: inside its band, a breather (easier on purpose)
// above its ramp, and never below 0.2.
bool rateFits(int level, const std::string& role, double casualRate);

// What the design table says of a level, when it is given.
struct DesignNote {
  std::string shape;
  std::string role;      // "ramp" or "breather"
  double wanted = -1;    // the win rate the target was set for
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

  PlayerSummary casual;  // the band is the casual player's
  PlayerSummary expert;

  Band band;
  std::string verdict() const;
  // The casual player's win rate lies in the band.
  bool inBand() const;
  // The expert wins more often than the casual player and wins with three stars now and then.
  bool expertAhead() const;
  // Neither a casual rate below the band (a breather may lie above it), nor an unsound shape,
  // nor an expert who fails the two conditions above.
  bool sound() const;
};

// Reads the level file's goals and shape, then sums up both players' attempts.
LevelSummary summarise(int level, const std::string& levelFile, const std::vector<AttemptResult>& casual,
                       const std::vector<AttemptResult>& expert);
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
  bool lastStepWins = true;
  std::string plotFile;  // as linked from the report, may be empty
};

std::string formatTable(const std::vector<LevelSummary>& levels);
std::string formatCsv(const std::vector<LevelSummary>& levels);
std::string formatMarkdown(const std::vector<LevelSummary>& levels, const RunInfo& info);
// Draws both players' win rates (with the bands) and median scores against the target for every
// level with gnuplot. False with a message when gnuplot is missing or fails.
bool writePlot(const std::vector<LevelSummary>& levels, const std::string& pngFile, std::string& error);

}  // namespace levelcheck
