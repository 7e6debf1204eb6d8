#pragma once
// The design table of the levels: named board shapes drawn as text, and one line per level with
// its shape, limit, collectable goal and the casual player's win rate its target score is set for.
//
//   shape heart              nine lines follow, the top row of the board first:
//   .oo...oo.                'o' is a cell, '.' a hole
//   ...
//   level 12 shape=heart moves=12-18 collect=1 win=0.7 role=ramp casual=0.5
//   level 13 shape=ring time=40 win=0.9 role=breather target=500
//
// A limit may be a range. Of its limits and the targets that put the middle player's win rate
// in its band, the level gets a pair at which every player fits the level's bands (Report.h),
// the casual player wins at least as often as "casual=" says, and the middle player comes
// closest to "win="; "target=" fixes the target score by hand.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "Attempt.h"

namespace levelcheck {

using ShapeRows = std::array<std::string, 9>;  // top row (row 8) first

struct LevelDesign {
  int level = 0;
  std::string shape;
  bool timed = false;
  int limit = 0;      // the longest limit of the range
  int shortestLimit = 0;
  int collectableTarget = 0;
  double wanted = 0.5;       // the middle player's win rate
  double casualAtLeast = 0;  // the casual player's win rate the level should keep
  std::string role = "ramp";
  int fixedTarget = -1;
};

struct Design {
  std::map<std::string, ShapeRows> shapes;
  std::map<int, LevelDesign> levels;
};

// False with "file:line: fault" when the table cannot be used.
bool parseDesign(const std::string& path, Design& design, std::string& error);

// The level file's text, in the game's level format, rows from the bottom.
std::string levelJson(const LevelDesign& level, const ShapeRows& shape, int targetScore, double secondsPerMove);

// What the check would have recorded of an attempt played to the end of its moves, had the
// level had this limit and target: it stops at the first step that meets the targets, won when
// that step wins.
AttemptResult asChecked(const AttemptResult& attempt, const Limits& limits, int targetScore, int collectableTarget);
// Whether an attempt played to the end of its moves would have won with this limit and target,
// and with how many stars (0 when not).
int starsWith(const AttemptResult& attempt, const Limits& limits, int targetScore, int collectableTarget);

// The highest target score, a multiple of 10, that attempts played to the end of the limit
// reach (with the collectable goal met, on a step that wins) at least as often as wanted.
// Never below minimumTarget.
int targetForWinRate(const std::vector<AttemptResult>& attempts, const Limits& limits, int collectableTarget,
                     double wanted, int minimumTarget);

}  // namespace levelcheck
