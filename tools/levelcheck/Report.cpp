#include "Report.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Level.h"

extern char** environ;

namespace levelcheck {

Band bandFor(int level) {
  const int world = (level - 1) / 36;
  const int index = (level - 1) % 36;
  Band band;
  if (world == 0 && index < 6) {
    band.low = 0.9;
    band.high = 1.0;
    band.ramp = 0.95;
    return band;
  }
  double from = 0.6, to = 0.25, position = index / 35.0;
  if (world == 0) {
    from = 0.85;
    to = 0.5;
    position = (index - 6) / 29.0;
  } else if (world == 1) {
    from = 0.7;
    to = 0.35;
  }
  band.ramp = from + (to - from) * position;
  band.low = std::max(0.2, band.ramp - 0.1);
  band.high = std::min(1.0, band.ramp + 0.1);
  return band;
}

int percentile(std::vector<int> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(q * static_cast<double>(values.size()));
  const size_t index = static_cast<size_t>(std::max(1.0, rank)) - 1;
  return values[std::min(index, values.size() - 1)];
}

bool LevelSummary::inBand() const {
  return error.empty() && winRate >= band.low - 1e-9 && winRate <= band.high + 1e-9;
}

std::string LevelSummary::verdict() const {
  if (!error.empty()) return "not checked";
  std::string text;
  if (winRate < 0.2) {
    text = "too hard";
  } else if (winRate < band.low - 1e-9) {
    text = "below band";
  } else if (winRate > band.high + 1e-9) {
    text = design.role == "breather" ? "breather" : "above band";
  } else {
    text = design.role == "breather" ? "breather, in band" : "in band";
  }
  if (!shape.sound()) text += ", shape unsound";
  if (wins > 0 && stars[3] == 0) text += ", no 3-star win";
  return text;
}

LevelSummary summarise(int level, const std::string& levelFile, const std::vector<AttemptResult>& attempts) {
  LevelSummary summary;
  summary.level = level;
  summary.band = bandFor(level);
  {
    auto cookies = std::make_shared<Level::CookieGrid>(kColumns, kRows);
    auto tiles = std::make_shared<Level::TileGrid>(kColumns, kRows);
    Level model(cookies, tiles, levelFile);
    if (!model.isValid()) {
      summary.error = model.getError();
      return summary;
    }
    summary.timed = model.hasTimer();
    summary.limit = summary.timed ? model.getTime() : model.getMaxiumMoves();
    summary.targetScore = model.getTargetScore();
    summary.collectableTarget = model.getCollectableTarget();
    summary.shape = analyseShape(model);
  }

  std::vector<int> scores, collected, left;
  long deadBoards = 0, moves = 0;
  for (const AttemptResult& attempt : attempts) {
    if (!attempt.loaded) continue;
    ++summary.attempts;
    scores.push_back(attempt.score);
    collected.push_back(attempt.collected);
    deadBoards += attempt.deadBoards;
    moves += attempt.moves;
    if (attempt.won) {
      ++summary.wins;
      if (attempt.stars >= 1 && attempt.stars <= 3) ++summary.stars[attempt.stars];
      left.push_back(attempt.left);
    }
  }
  if (summary.attempts == 0) {
    summary.error = levelFile + ": no attempt could be played";
    return summary;
  }
  summary.winRate = summary.wins / static_cast<double>(summary.attempts);
  const double qs[3] = {0.1, 0.5, 0.9};
  for (int i = 0; i < 3; ++i) {
    summary.score[i] = percentile(scores, qs[i]);
    summary.collected[i] = percentile(collected, qs[i]);
    summary.left[i] = percentile(left, qs[i]);
  }
  summary.deadBoards = deadBoards / static_cast<double>(summary.attempts);
  summary.movesMade = moves / static_cast<double>(summary.attempts);
  return summary;
}

namespace {

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string limitText(const LevelSummary& s) {
  return s.timed ? std::to_string(s.limit) + " s" : std::to_string(s.limit) + " moves";
}

std::string triple(const int values[3]) {
  return std::to_string(values[0]) + " / " + std::to_string(values[1]) + " / " + std::to_string(values[2]);
}

std::string bandText(const Band& band) { return fixed(band.low, 2) + "-" + fixed(band.high, 2); }

// Quotes a text for a CSV field.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

}  // namespace

std::string formatTable(const std::vector<LevelSummary>& levels) {
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%5s %-10s %10s %7s %3s %5s %-9s %-12s %15s %20s %11s %11s %5s  %s\n", "level",
                "shape", "limit", "target", "col", "win", "band", "stars 1/2/3", "score p10/50/90",
                "collect p10/50/90", "left p50", "dead/att", "sound", "verdict");
  out += line;
  for (const LevelSummary& s : levels) {
    if (!s.error.empty()) {
      std::snprintf(line, sizeof line, "%5d  %s\n", s.level, s.error.c_str());
      out += line;
      continue;
    }
    const std::string stars = std::to_string(s.stars[1]) + "/" + std::to_string(s.stars[2]) + "/" +
                              std::to_string(s.stars[3]);
    const std::string score = std::to_string(s.score[0]) + "/" + std::to_string(s.score[1]) + "/" +
                              std::to_string(s.score[2]);
    const std::string collected = std::to_string(s.collected[0]) + "/" + std::to_string(s.collected[1]) + "/" +
                                  std::to_string(s.collected[2]);
    std::snprintf(line, sizeof line, "%5d %-10s %10s %7d %3d %5.2f %-9s %-12s %15s %20s %11d %11.2f %5s  %s\n",
                  s.level, s.design.shape.substr(0, 10).c_str(), limitText(s).c_str(), s.targetScore,
                  s.collectableTarget, s.winRate, bandText(s.band).c_str(), stars.c_str(), score.c_str(),
                  collected.c_str(), s.left[1], s.deadBoards, s.shape.sound() ? "yes" : "no", s.verdict().c_str());
    out += line;
  }
  return out;
}

std::string formatCsv(const std::vector<LevelSummary>& levels) {
  std::string out =
      "level,shape,role,timed,limit,targetScore,collectableTarget,attempts,winRate,bandLow,bandHigh,wanted,"
      "stars1,stars2,stars3,scoreP10,scoreP50,scoreP90,collectP10,collectP50,collectP90,leftP10,leftP50,leftP90,"
      "movesPerAttempt,deadBoardsPerAttempt,cells,shapeSound,verdict\n";
  for (const LevelSummary& s : levels) {
    std::ostringstream row;
    row << s.level << ',' << csvField(s.design.shape) << ',' << csvField(s.design.role) << ',' << s.timed << ','
        << s.limit << ',' << s.targetScore << ',' << s.collectableTarget << ',' << s.attempts << ','
        << fixed(s.winRate, 3) << ',' << fixed(s.band.low, 3) << ',' << fixed(s.band.high, 3) << ','
        << (s.design.wanted >= 0 ? fixed(s.design.wanted, 2) : "") << ',' << s.stars[1] << ',' << s.stars[2]
        << ',' << s.stars[3] << ',' << s.score[0] << ',' << s.score[1] << ',' << s.score[2] << ','
        << s.collected[0] << ',' << s.collected[1] << ',' << s.collected[2] << ',' << s.left[0] << ','
        << s.left[1] << ',' << s.left[2] << ',' << fixed(s.movesMade, 1) << ',' << fixed(s.deadBoards, 3) << ','
        << s.shape.cells << ',' << (s.shape.sound() ? 1 : 0) << ',' << csvField(s.verdict()) << '\n';
    out += row.str();
  }
  return out;
}

std::string formatMarkdown(const std::vector<LevelSummary>& levels, const RunInfo& info) {
  std::ostringstream md;
  md << "# The levels, as the level checker plays them\n\n"
     << "Generated by `make levels` (the level checker in `tools/levelcheck/`); do not edit by hand.\n"
     << "The level files are written from the design table `tools/levelcheck/levels.design` by\n"
     << "`levelcheck --design tools/levelcheck/levels.design --write-levels`, which sets each target score\n"
     << "from the measured score distribution; `make levels` measures the files as shipped.\n\n";

  int inBand = 0, breathers = 0, unsound = 0, noThree = 0, tooHard = 0, timed = 0, collect = 0;
  for (const LevelSummary& s : levels) {
    if (s.inBand()) ++inBand;
    if (s.design.role == "breather") ++breathers;
    if (!s.shape.sound()) ++unsound;
    if (s.wins > 0 && s.stars[3] == 0) ++noThree;
    if (s.error.empty() && s.winRate < 0.2) ++tooHard;
    if (s.timed) ++timed;
    if (s.collectableTarget > 0) ++collect;
  }
  md << "## Summary\n\n"
     << "- " << levels.size() << " levels, " << info.attempts << " attempts each, seed " << info.seed << "; "
     << "checked in " << fixed(info.seconds, 1) << " s with " << info.workers << " worker process(es).\n"
     << "- " << inBand << " levels inside their band of bot win rate, " << breathers
     << " breather levels (easier on purpose), " << tooHard << " below 0.2.\n"
     << "- " << timed << " timed levels, " << collect << " levels with a collectable goal.\n"
     << "- Shapes: " << (unsound == 0 ? "all sound" : std::to_string(unsound) + " unsound") << "; levels won "
     << "without any 3-star win: " << noThree << ".\n\n";
  if (!info.plotFile.empty()) md << "![win rate and median score by level](" << info.plotFile << ")\n\n";

  md << "## How a level is played\n\n"
     << "Each attempt seeds the game's generator with its own seed (derived from the run's seed, the level and\n"
     << "the attempt number), draws the collectable kind as the mission panel does, loads the level file\n"
     << "through `Level`, fills the board with `Level::shuffle` and then plays turns on the model exactly as the\n"
     << "play scene does: the swap (`performSwap`, also when it makes no run), then `removeMatches`, `fillHoles`\n"
     << "and `topUpCookies` until no run is left, then `resetComboMultiplier` and `detectPossibleSwap`. The\n"
     << "scores and collectable counts are the chains' own. (The play scene also draws from the generator for\n"
     << "its animations, which the checker has none of, so a seed here does not replay a game on screen; the\n"
     << "draws that shape the board are the same kind.) A level with a move limit counts one move per turn;\n"
     << "a timed level's clock only runs while the player thinks, assumed " << fixed(info.secondsPerMove, 1)
     << " s per move, and the win is decided at the next tick of the clock. "
     << (info.lastStepWins ? "Targets met on the step that uses up the limit (the last move, or the tick after "
                             "0:00) count as a win with one star."
                           : "Targets met on the step that uses up the limit count as a loss.")
     << "\n\n"
     << "## The bot\n\n"
     << "The bot sees the kinds of the pieces on the board, never the pieces to come, and picks one swap a turn:\n\n"
     << "1. the swap whose first removal scores best, when that is worth anything: a run of three costs 15 times\n"
     << "   the combo multiplier, a run of n >= 4 earns about 95 x (n - 3) times it, and while the collectable\n"
     << "   goal is open a run of four or more of the collectable kind counts 400 more;\n"
     << "2. otherwise a swap that makes no run but sets up the best paying swap for the next turn (it looks one\n"
     << "   swap ahead, near the swapped cells);\n"
     << "3. otherwise the matching swap that costs least, to stir the board;\n"
     << "4. on a board without any matching swap, a swap that makes no run.\n\n"
     << "It only scores a candidate's first removal, on a light copy of the board; the cascade that follows is\n"
     << "left to chance, as it is for a player. Ties are broken by the bot's own generator, seeded per attempt,\n"
     << "so a seed replays every attempt.\n\n"
     << "## Bands\n\n"
     << "Levels 1 to 6 are meant for a bot win rate of 0.9 or more; then each world ramps down (world 1 from\n"
     << "0.85 to 0.5, world 2 from 0.7 to 0.35, world 3 from 0.6 to 0.25), with 0.1 either side of the ramp as\n"
     << "the band and 0.2 as the floor. Breather levels sit above the ramp on purpose. A level's shape is sound\n"
     << "when some filling has a swap that makes a run and every cell lies in a line of three cells.\n\n"
     << "## Levels\n\n"
     << "Score and collectable percentiles (10, 50, 90) are taken at the end of every attempt, won or lost;\n"
     << "\"left\" is the moves or seconds left at a win (percentiles 10, 50, 90).\n\n"
     << "| level | shape | limit | target | collect | win rate | band | stars 1/2/3 | score | collected | left | "
        "verdict |\n"
     << "|---:|---|---:|---:|---:|---:|---|---|---|---|---|---|\n";
  for (const LevelSummary& s : levels) {
    if (!s.error.empty()) {
      md << "| " << s.level << " | | | | | | | | | | | " << s.error << " |\n";
      continue;
    }
    md << "| " << s.level << " | " << s.design.shape << " | " << limitText(s) << " | " << s.targetScore << " | "
       << s.collectableTarget << " | " << fixed(s.winRate, 2) << " | " << bandText(s.band) << " | " << s.stars[1]
       << "/" << s.stars[2] << "/" << s.stars[3] << " | " << triple(s.score) << " | " << triple(s.collected)
       << " | " << (s.wins ? triple(s.left) : std::string("-")) << " | " << s.verdict()
       << (s.shape.sound() ? "" : " (" + s.shape.describe() + ")") << " |\n";
  }
  return md.str();
}

bool writePlot(const std::vector<LevelSummary>& levels, const std::string& pngFile, std::string& error) {
  char pattern[] = "/tmp/levelcheck-plot-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    error = "cannot make a temporary folder for the plot";
    return false;
  }
  const std::string folder = pattern;
  const std::string dataFile = folder + "/levels.dat";
  const std::string scriptFile = folder + "/levels.gp";
  {
    std::ofstream data(dataFile);
    data << "# level winRate low high ramp medianScore target breather\n";
    for (const LevelSummary& s : levels) {
      if (!s.error.empty()) continue;
      data << s.level << ' ' << s.winRate << ' ' << s.band.low << ' ' << s.band.high << ' ' << s.band.ramp << ' '
           << s.score[1] << ' ' << s.targetScore << ' ' << (s.design.role == "breather" ? s.winRate : -1) << '\n';
    }
  }
  // gnuplot reads the output name inside single quotes, where only a quote needs escaping.
  std::string quotedOutput;
  for (char ch : pngFile) {
    if (ch == '\'') quotedOutput += "''";
    else quotedOutput += ch;
  }
  {
    std::ofstream script(scriptFile);
    script << "set terminal pngcairo size 1400,900 font 'Sans,11'\n"
           << "set output '" << quotedOutput << "'\n"
           << "set datafile missing '-1'\n"
           << "set multiplot layout 2,1 title 'Nibblebox levels: bot win rate and score'\n"
           << "set xrange [0:109]\nset xtics 0,6,108\nset grid\nset key outside right\n"
           << "set arrow from 36.5, graph 0 to 36.5, graph 1 nohead dt 2\n"
           << "set arrow from 72.5, graph 0 to 72.5, graph 1 nohead dt 2\n"
           << "set ylabel 'win rate'\nset yrange [0:1.05]\n"
           << "plot '" << dataFile << "' using 1:3:4 with filledcurves lc rgb '#d8e8d8' title 'band', \\\n"
           << "     '' using 1:5 with lines lc rgb '#6a9a6a' dt 2 title 'ramp', \\\n"
           << "     0.2 with lines lc rgb '#c04040' dt 3 title 'floor 0.2', \\\n"
           << "     '' using 1:2 with linespoints pt 7 ps 0.8 lc rgb '#1f4e9a' title 'win rate', \\\n"
           << "     '' using 1:8 with points pt 6 ps 1.6 lc rgb '#d08000' title 'breather'\n"
           << "set ylabel 'points'\nset autoscale y\n"
           << "plot '" << dataFile << "' using 1:7 with linespoints pt 5 ps 0.6 lc rgb '#a04000' title 'target', \\\n"
           << "     '' using 1:6 with linespoints pt 7 ps 0.6 lc rgb '#1f4e9a' title 'median score'\n"
           << "unset multiplot\n";
  }
  const std::string program = "gnuplot";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(scriptFile.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (spawned != 0) {
    error = "gnuplot could not be started (Debian package gnuplot-nox)";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "gnuplot failed to draw " + pngFile;
    return false;
  }
  return true;
}

}  // namespace levelcheck
