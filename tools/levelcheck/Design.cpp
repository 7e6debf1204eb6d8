/*
 * Reads the design table, writes level files from it and works out which target score gives a
 * wanted win rate. parseDesign checks the table line by line and fills two maps, from which
 * levelJson can turn one level and its drawing into text. The scoring functions play nothing on a
 * board: they walk an attempt's trajectory, where entry i is the state after move i + 1, and ask
 * Limits whether that move was allowed and whether it wins. So one set of long games can be judged
 * against many limits and targets.
 */
#include "Design.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>

namespace levelcheck {
namespace {

// strtod stops at the first character it cannot use, so the whole text counts as a number only if
// the end pointer reached the terminator: "12x" fails. An empty text would pass that test, hence
// the separate check.
bool readNumber(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

// Goes through a double, so "12.0" and "1e3" pass as whole numbers too. The upper bound keeps the
// cast to int in range.
bool readInt(const std::string& text, int& out) {
  double value = 0;
  if (!readNumber(text, value) || value != std::floor(value) || value < 0 || value > 1e7) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

// The first fault ends the reading, and design keeps whatever was stored before it, so its
// contents are complete only after true.
bool parseDesign(const std::string& path, Design& design, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string line;
  int number = 0;
  // Holds number by reference, so a message names the line reached at the time of the call.
  auto fail = [&](const std::string& fault) {
    error = path + ":" + std::to_string(number) + ": " + fault;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    if (word == "shape") {
      std::string name;
      if (!(words >> name)) return fail("a shape needs a name");
      if (design.shapes.count(name)) return fail("shape \"" + name + "\" is drawn twice");
      ShapeRows rows;
      // The nine rows are read raw, right after the heading: a blank or '#' line among them is a
      // fault here, not skipped. Counting them in number keeps later messages on the right line.
      for (std::string& row : rows) {
        ++number;
        if (!std::getline(in, row)) return fail("shape \"" + name + "\" needs nine rows");
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (row.size() != 9 || row.find_first_not_of("o.") != std::string::npos) {
          return fail("a shape row is nine characters of 'o' (a cell) and '.' (a hole)");
        }
      }
      design.shapes[name] = rows;
      continue;
    }
    if (word != "level") return fail("expected \"shape\" or \"level\", found \"" + word + "\"");
    LevelDesign level;
    if (!(words >> word) || !readInt(word, level.level) || level.level < 1) return fail("a level needs its number");
    bool hasLimit = false;
    while (words >> word) {
      const size_t equals = word.find('=');
      if (equals == std::string::npos) return fail("expected key=value, found \"" + word + "\"");
      const std::string key = word.substr(0, equals);
      const std::string value = word.substr(equals + 1);
      double real = 0;
      if (key == "shape") {
        level.shape = value;
      } else if (key == "moves" || key == "time") {
        const size_t dash = value.find('-');
        // 12-18 gives a shortest limit of 12 and a limit of 18. Without a dash, substr(0, npos) is
        // the whole value, so 18 sets both ends to 18. A leading minus leaves an empty first part,
        // which readInt refuses.
        if (!readInt(value.substr(0, dash), level.shortestLimit) || level.shortestLimit < 1 ||
            !readInt(dash == std::string::npos ? value : value.substr(dash + 1), level.limit) ||
            level.limit < level.shortestLimit) {
          return fail(key + " must be a positive whole number or a range A-B");
        }
        level.timed = key == "time";
        hasLimit = true;
      } else if (key == "collect") {
        if (!readInt(value, level.collectableTarget)) return fail("collect must be a whole number");
      } else if (key == "win") {
        if (!readNumber(value, real) || real <= 0 || real > 1) return fail("win must be a rate above 0, at most 1");
        level.wanted = real;
      } else if (key == "casual") {
        if (!readNumber(value, real) || real < 0 || real > 1) return fail("casual must be a rate from 0 to 1");
        level.casualAtLeast = real;
      } else if (key == "role") {
        if (value != "ramp" && value != "breather") return fail("role is \"ramp\" or \"breather\"");
        level.role = value;
      } else if (key == "target") {
        if (!readInt(value, level.fixedTarget)) return fail("target must be a whole number");
      } else {
        return fail("unknown key \"" + key + "\"");
      }
    }
    if (!hasLimit) return fail("level " + std::to_string(level.level) + " needs moves= or time=");
    if (!design.shapes.count(level.shape)) return fail("level " + std::to_string(level.level) +
                                                       " uses the shape \"" + level.shape + "\", not drawn above");
    if (design.levels.count(level.level)) return fail("level " + std::to_string(level.level) + " is given twice");
    design.levels[level.level] = level;
  }
  return true;
}

std::string levelJson(const LevelDesign& level, const ShapeRows& shape, int targetScore, double secondsPerMove) {
  // Both limits are in every file; the one not in force is the equivalent of the other.
  const int moves = level.timed ? static_cast<int>(level.limit / secondsPerMove) : level.limit;
  // Seconds are rounded while the moves above are cut down: at 2.5 s a move, a 44 s level gets 17
  // moves (17.6), and a 17-move level gets 43 s (42.5). secondsPerMove must be above zero.
  const int time = level.timed ? level.limit : static_cast<int>(std::lround(level.limit * secondsPerMove));
  std::ostringstream out;
  out << "{\n  \"tiles\": [\n";
  for (int row = 0; row < 9; ++row) {
    const std::string& text = shape[static_cast<size_t>(8 - row)];  // the drawing starts at the top
    out << "    [";
    for (int column = 0; column < 9; ++column) out << (column ? "," : "") << (text[column] == 'o' ? 1 : 0);
    out << "]" << (row < 8 ? "," : "") << "\n";
  }
  out << "  ],\n"
      << "  \"targetScore\": " << targetScore << ",\n"
      << "  \"moves\": " << moves << ",\n"
      << "  \"time\": " << time << ",\n"
      << "  \"isTimed\": " << (level.timed ? 1 : 0) << ",\n"
      << "  \"collectableTarget\": " << level.collectableTarget << "\n}\n";
  return out.str();
}

// Moves, score and collected are overwritten at each step, so an attempt that never meets both
// targets ends with the figures of its last allowed move.
AttemptResult asChecked(const AttemptResult& attempt, const Limits& limits, int targetScore, int collectableTarget) {
  AttemptResult result;
  result.loaded = attempt.loaded;
  result.collectableKind = attempt.collectableKind;
  for (size_t i = 0; i < attempt.trajectory.size(); ++i) {
    const int k = static_cast<int>(i) + 1;
    if (!limits.canMove(k)) break;
    const TurnPoint& point = attempt.trajectory[i];
    result.moves = k;
    result.score = point.score;
    result.collected = point.collected;
    if (point.score >= targetScore && point.collected >= collectableTarget) {
      result.won = limits.winsAfter(k);
      if (result.won) {
        result.stars = limits.starsAfter(k);
        result.left = std::max(0, limits.leftAfter(k));
      }
      break;
    }
  }
  return result;
}

int starsWith(const AttemptResult& attempt, const Limits& limits, int targetScore, int collectableTarget) {
  return asChecked(attempt, limits, targetScore, collectableTarget).stars;
}

// A target is within an attempt's reach when it is no higher than the best score counted for it.
// With those scores sorted downwards, the n-th is therefore the highest target that n attempts
// reach: for 10 attempts and wanted 0.7, the seventh.
int targetForWinRate(const std::vector<AttemptResult>& attempts, const Limits& limits, int collectableTarget,
                     double wanted, int minimumTarget) {
  std::vector<int> best;  // per attempt: the best score it shows on a winning step with the goal met
  for (const AttemptResult& attempt : attempts) {
    // INT_MIN marks an attempt with no winning step that has the goal met. It still counts in the
    // total, and sorts last.
    int top = INT_MIN;
    for (size_t i = 0; i < attempt.trajectory.size() && limits.canMove(static_cast<int>(i) + 1); ++i) {
      const TurnPoint& point = attempt.trajectory[i];
      if (point.collected >= collectableTarget && limits.winsAfter(static_cast<int>(i) + 1)) {
        top = std::max(top, point.score);
      }
    }
    best.push_back(top);
  }
  if (best.empty()) return minimumTarget;
  std::sort(best.begin(), best.end(), std::greater<int>());
  // The small subtraction absorbs floating-point error: 0.55 * 100 comes out just above 55, and
  // ceil alone would ask for 56 attempts.
  const size_t needed = std::min(best.size(), static_cast<size_t>(std::ceil(wanted * best.size() - 1e-9)));
  const int score = best[std::max<size_t>(needed, 1) - 1];
  // Fewer attempts than needed can win at any target, so the lowest one permitted is the closest
  // to wanted.
  if (score == INT_MIN) return minimumTarget;
  // Rounding down keeps the target within reach of the attempts counted above. floor does so below
  // zero too: -15 becomes -20, where integer division would give -10.
  const int rounded = static_cast<int>(std::floor(score / 10.0)) * 10;
  return std::max(minimumTarget, rounded);
}

}  // namespace levelcheck
