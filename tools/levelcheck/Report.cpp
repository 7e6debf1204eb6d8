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

bool rateFits(int level, const std::string& role, double casualRate) {
  const Band band = bandFor(level);
  if (casualRate < 0.2) return false;
  if (role == "breather") return casualRate > band.ramp;
  return casualRate >= band.low - 1e-9 && casualRate <= band.high + 1e-9;
}

int percentile(std::vector<int> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(q * static_cast<double>(values.size()));
  const size_t index = static_cast<size_t>(std::max(1.0, rank)) - 1;
  return values[std::min(index, values.size() - 1)];
}

bool LevelSummary::inBand() const {
  return error.empty() && casual.winRate >= band.low - 1e-9 && casual.winRate <= band.high + 1e-9;
}

bool LevelSummary::expertAhead() const {
  return error.empty() && expert.winRate > casual.winRate && expert.stars[3] > 0;
}

bool LevelSummary::sound() const {
  return error.empty() && shape.sound() && expertAhead() && rateFits(level, design.role, casual.winRate);
}

std::string LevelSummary::verdict() const {
  if (!error.empty()) return "not checked";
  std::string text;
  const double rate = casual.winRate;
  if (rate < 0.2) {
    text = "too hard";
  } else if (design.role == "breather") {
    text = rate > band.ramp ? (rate > band.high + 1e-9 ? "breather" : "breather, in band") : "breather below the ramp";
  } else if (rate < band.low - 1e-9) {
    text = "below band";
  } else if (rate > band.high + 1e-9) {
    text = "above band";
  } else {
    text = "in band";
  }
  if (!shape.sound()) text += ", shape unsound";
  if (expert.winRate <= casual.winRate) text += ", expert not ahead";
  if (expert.stars[3] == 0) text += ", no expert 3-star win";
  return text;
}

PlayerSummary summarisePlayer(const std::vector<AttemptResult>& attempts) {
  PlayerSummary summary;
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
  if (summary.attempts == 0) return summary;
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

LevelSummary summarise(int level, const std::string& levelFile, const std::vector<AttemptResult>& casual,
                       const std::vector<AttemptResult>& expert) {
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
  summary.casual = summarisePlayer(casual);
  summary.expert = summarisePlayer(expert);
  if (summary.casual.attempts == 0 || summary.expert.attempts == 0) {
    summary.error = levelFile + ": no attempt could be played";
  }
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

namespace {

std::string slashed(const int values[3]) {
  return std::to_string(values[0]) + "/" + std::to_string(values[1]) + "/" + std::to_string(values[2]);
}

std::string starText(const PlayerSummary& p) {
  return std::to_string(p.stars[1]) + "/" + std::to_string(p.stars[2]) + "/" + std::to_string(p.stars[3]);
}

}  // namespace

std::string formatTable(const std::vector<LevelSummary>& levels) {
  std::string out;
  char line[640];
  std::snprintf(line, sizeof line, "%5s %-10s %10s %6s %3s %-9s %6s %-11s %15s %6s %-11s %15s  %s\n", "level", "shape",
                "limit", "target", "col", "band", "casual", "stars", "score p10/50/90", "expert", "stars",
                "score p10/50/90", "verdict");
  out += line;
  for (const LevelSummary& s : levels) {
    if (!s.error.empty()) {
      std::snprintf(line, sizeof line, "%5d  %s\n", s.level, s.error.c_str());
      out += line;
      continue;
    }
    std::snprintf(line, sizeof line, "%5d %-10s %10s %6d %3d %-9s %6.2f %-11s %15s %6.2f %-11s %15s  %s\n", s.level,
                  s.design.shape.substr(0, 10).c_str(), limitText(s).c_str(), s.targetScore, s.collectableTarget,
                  bandText(s.band).c_str(), s.casual.winRate, starText(s.casual).c_str(),
                  slashed(s.casual.score).c_str(), s.expert.winRate, starText(s.expert).c_str(),
                  slashed(s.expert.score).c_str(), s.verdict().c_str());
    out += line;
  }
  return out;
}

std::string formatCsv(const std::vector<LevelSummary>& levels) {
  std::string out = "level,shape,role,timed,limit,targetScore,collectableTarget,bandLow,bandHigh,wanted,cells,shapeSound";
  for (const char* who : {"casual", "expert"}) {
    for (const char* field : {"Attempts", "WinRate", "Stars1", "Stars2", "Stars3", "ScoreP10", "ScoreP50", "ScoreP90",
                              "CollectP10", "CollectP50", "CollectP90", "LeftP10", "LeftP50", "LeftP90",
                              "MovesPerAttempt", "DeadBoardsPerAttempt"}) {
      out += std::string(",") + who + field;
    }
  }
  out += ",verdict\n";
  for (const LevelSummary& s : levels) {
    std::ostringstream row;
    row << s.level << ',' << csvField(s.design.shape) << ',' << csvField(s.design.role) << ',' << s.timed << ','
        << s.limit << ',' << s.targetScore << ',' << s.collectableTarget << ',' << fixed(s.band.low, 3) << ','
        << fixed(s.band.high, 3) << ',' << (s.design.wanted >= 0 ? fixed(s.design.wanted, 2) : "") << ','
        << s.shape.cells << ',' << (s.shape.sound() ? 1 : 0);
    for (const PlayerSummary* p : {&s.casual, &s.expert}) {
      row << ',' << p->attempts << ',' << fixed(p->winRate, 3) << ',' << p->stars[1] << ',' << p->stars[2] << ','
          << p->stars[3] << ',' << p->score[0] << ',' << p->score[1] << ',' << p->score[2] << ',' << p->collected[0]
          << ',' << p->collected[1] << ',' << p->collected[2] << ',' << p->left[0] << ',' << p->left[1] << ','
          << p->left[2] << ',' << fixed(p->movesMade, 1) << ',' << fixed(p->deadBoards, 3);
    }
    row << ',' << csvField(s.verdict()) << '\n';
    out += row.str();
  }
  return out;
}

namespace {

// Mean win rate of each world, both players.
struct WorldRates {
  double casual[3] = {0, 0, 0};
  double expert[3] = {0, 0, 0};
  int levels[3] = {0, 0, 0};
};

WorldRates worldRates(const std::vector<LevelSummary>& levels) {
  WorldRates rates;
  for (const LevelSummary& s : levels) {
    const int world = (s.level - 1) / 36;
    if (!s.error.empty() || world < 0 || world > 2) continue;
    rates.casual[world] += s.casual.winRate;
    rates.expert[world] += s.expert.winRate;
    ++rates.levels[world];
  }
  for (int w = 0; w < 3; ++w) {
    if (rates.levels[w] == 0) continue;
    rates.casual[w] /= rates.levels[w];
    rates.expert[w] /= rates.levels[w];
  }
  return rates;
}

}  // namespace

std::string formatMarkdown(const std::vector<LevelSummary>& levels, const RunInfo& info) {
  std::ostringstream md;
  md << "# The levels, as the level checker plays them\n\n"
     << "Generated by `make levels` (the level checker in `tools/levelcheck/`); do not edit by hand.\n"
     << "The level files are written from the design table `tools/levelcheck/levels.design` by\n"
     << "`levelcheck --design tools/levelcheck/levels.design --write-levels`, which sets each target score\n"
     << "from the casual player's measured scores; `make levels` measures the files as shipped.\n\n";

  int inBand = 0, breathers = 0, outside = 0, unsound = 0, expertBehind = 0, noThree = 0, tooHard = 0, timed = 0,
      collect = 0;
  std::string outsideList;
  for (const LevelSummary& s : levels) {
    if (s.inBand() && s.design.role != "breather") ++inBand;
    if (s.design.role == "breather") ++breathers;
    if (!s.sound()) {
      ++outside;
      outsideList += (outsideList.empty() ? "" : ", ") + std::to_string(s.level);
    }
    if (!s.shape.sound()) ++unsound;
    if (s.error.empty() && s.expert.winRate <= s.casual.winRate) ++expertBehind;
    if (s.error.empty() && s.expert.stars[3] == 0) ++noThree;
    if (s.error.empty() && s.casual.winRate < 0.2) ++tooHard;
    if (s.timed) ++timed;
    if (s.collectableTarget > 0) ++collect;
  }
  const WorldRates rates = worldRates(levels);
  md << "## Summary\n\n"
     << "- " << levels.size() << " levels, " << info.attempts << " attempts each by each player, seed " << info.seed
     << "; checked in " << fixed(info.seconds, 1) << " s with " << info.workers << " worker process(es).\n"
     << "- Casual player: " << inBand << " levels inside their band, " << breathers
     << " breather levels (easier on purpose), " << tooHard << " below 0.2; "
     << (outside == 0 ? std::string("no level outside its band") : std::to_string(outside) + " level(s) off: " + outsideList)
     << ".\n"
     << "- Expert: ahead of the casual player on " << (levels.size() - static_cast<size_t>(expertBehind)) << " of "
     << levels.size() << " levels; levels without an expert 3-star win: " << noThree << ".\n"
     << "- Mean win rate by world, casual / expert:";
  for (int w = 0; w < 3; ++w) {
    if (rates.levels[w] == 0) continue;
    md << (w ? "; " : " ") << "world " << w + 1 << " " << fixed(rates.casual[w], 2) << " / "
       << fixed(rates.expert[w], 2);
  }
  md << ".\n"
     << "- " << timed << " timed levels, " << collect << " levels with a collectable goal; shapes: "
     << (unsound == 0 ? "all sound" : std::to_string(unsound) + " unsound") << ".\n\n";
  if (!info.plotFile.empty()) md << "![win rates and median scores by level](" << info.plotFile << ")\n\n";

  md << "## How a level is played\n\n"
     << "Each attempt seeds the game's generator with its own seed (derived from the run's seed, the level and\n"
     << "the attempt number; both players get the same seeds, so the same first board), draws the collectable\n"
     << "kind as the mission panel does, loads the level file through `Level`, fills the board with\n"
     << "`Level::shuffle` and then plays each turn with the model's own turn (`Turn::play`; the play scene steps\n"
     << "through the same one): the swap\n"
     << "(`performSwap`, also when it makes no run), then `removeMatches`, `fillHoles` and `topUpCookies` until no\n"
     << "run is left, then `resetComboMultiplier` and `detectPossibleSwap`. The scores and collectable counts are\n"
     << "the chains' own. A level with a move limit counts one move per turn; a timed level's clock only runs\n"
     << "while the player thinks, assumed " << fixed(info.casualSecondsPerMove, 1) << " s per move for the casual player and "
     << fixed(info.secondsPerMove, 1) << " s for the expert,\n"
     << "and the win is decided at the next tick of the clock. "
     << (info.lastStepWins ? "Targets met on the step that uses up the limit (the last move, or the tick after "
                             "0:00) count as a win with one star."
                           : "Targets met on the step that uses up the limit count as a loss.")
     << "\n\n"
     << "## The two players\n\n"
     << "Both see the kinds of the pieces on the board, never the pieces to come, and make one swap a turn.\n\n"
     << "The **casual player** plays as a person scanning the board for matches, and is the program's\n"
     << "`--autoplay` bot: both play with `SwapChooser`. Of the swaps that make a run it takes the one whose\n"
     << "first removal is worth most (a run of three -15, a longer run 95 a piece past the third, 200 more for a\n"
     << "run of four or more of the collectable kind); only on a board without any matching swap does it swap\n"
     << "two neighbours that make no run. Its ties are drawn from the game's own generator, so an attempt with\n"
     << "a given seed is the game `nibblebox --headless --seed S --level N --autoplay` plays (the play scene's\n"
     << "animations draw from a cosmetic stream of their own). The bands are the casual player's.\n\n"
     << "The **expert** is the checker's own bot:\n\n"
     << "1. the swap whose first removal scores best, when that is worth anything: a run of three costs 15 times\n"
     << "   the combo multiplier, a run of n >= 4 earns about 95 x (n - 3) times it, and while the collectable\n"
     << "   goal is open a run of four or more of the collectable kind counts 400 more;\n"
     << "2. otherwise a swap that makes no run but sets up the best paying swap for the next turn (it looks one\n"
     << "   swap ahead, near the swapped cells);\n"
     << "3. otherwise the matching swap that costs least, to stir the board;\n"
     << "4. on a board without any matching swap, a swap that makes no run.\n\n"
     << "It only scores a candidate's first removal, on a light copy of the board; the cascade that follows is\n"
     << "left to chance, as it is for a player. Its ties are broken by a generator of its own, seeded per\n"
     << "attempt, so a seed replays every attempt. On every level the expert must win more often than the casual\n"
     << "player and win with three stars now and then: a level that a skilled player cannot master is a fault.\n\n"
     << "## Bands\n\n"
     << "Levels 1 to 6 are meant for a casual win rate of 0.9 or more; then each world ramps down (world 1 from\n"
     << "0.85 to 0.5, world 2 from 0.7 to 0.35, world 3 from 0.6 to 0.25), with 0.1 either side of the ramp as\n"
     << "the band and 0.2 as the floor. Breather levels sit above the ramp on purpose. A level's shape is sound\n"
     << "when some filling has a swap that makes a run and every cell lies in a line of three cells.\n\n"
     << "## Levels\n\n"
     << "Score percentiles (10, 50, 90) are taken at the end of every attempt, won or lost; \"left\" is the\n"
     << "casual player's moves or seconds left at a win (percentiles 10, 50, 90); stars count wins by stars.\n\n"
     << "| level | shape | limit | target | collect | band | casual win | stars 1/2/3 | score | left | expert win | "
        "stars 1/2/3 | score | verdict |\n"
     << "|---:|---|---:|---:|---:|---|---:|---|---|---|---:|---|---|---|\n";
  for (const LevelSummary& s : levels) {
    if (!s.error.empty()) {
      md << "| " << s.level << " | | | | | | | | | | | | | " << s.error << " |\n";
      continue;
    }
    md << "| " << s.level << " | " << s.design.shape << " | " << limitText(s) << " | " << s.targetScore << " | "
       << s.collectableTarget << " | " << bandText(s.band) << " | " << fixed(s.casual.winRate, 2) << " | "
       << starText(s.casual) << " | " << triple(s.casual.score) << " | "
       << (s.casual.wins ? triple(s.casual.left) : std::string("-")) << " | " << fixed(s.expert.winRate, 2) << " | "
       << starText(s.expert) << " | " << triple(s.expert.score) << " | " << s.verdict()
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
    data << "# level casualWinRate low high ramp casualMedianScore target breather expertWinRate expertMedianScore\n";
    for (const LevelSummary& s : levels) {
      if (!s.error.empty()) continue;
      data << s.level << ' ' << s.casual.winRate << ' ' << s.band.low << ' ' << s.band.high << ' ' << s.band.ramp
           << ' ' << s.casual.score[1] << ' ' << s.targetScore << ' '
           << (s.design.role == "breather" ? s.casual.winRate : -1) << ' ' << s.expert.winRate << ' '
           << s.expert.score[1] << '\n';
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
           << "set multiplot layout 2,1 title 'Nibblebox levels: win rates and scores of the casual player and the expert'\n"
           << "set xrange [0:109]\nset xtics 0,6,108\nset grid\nset key outside right\n"
           << "set arrow from 36.5, graph 0 to 36.5, graph 1 nohead dt 2\n"
           << "set arrow from 72.5, graph 0 to 72.5, graph 1 nohead dt 2\n"
           << "set ylabel 'win rate'\nset yrange [0:1.05]\n"
           << "plot '" << dataFile << "' using 1:3:4 with filledcurves lc rgb '#d8e8d8' title 'band', \\\n"
           << "     '' using 1:5 with lines lc rgb '#6a9a6a' dt 2 title 'ramp', \\\n"
           << "     0.2 with lines lc rgb '#c04040' dt 3 title 'floor 0.2', \\\n"
           << "     '' using 1:9 with linespoints pt 9 ps 0.7 lc rgb '#909090' title 'expert win rate', \\\n"
           << "     '' using 1:2 with linespoints pt 7 ps 0.8 lc rgb '#1f4e9a' title 'casual win rate', \\\n"
           << "     '' using 1:8 with points pt 6 ps 1.6 lc rgb '#d08000' title 'breather (casual)'\n"
           << "set ylabel 'points'\nset autoscale y\n"
           << "plot '" << dataFile << "' using 1:7 with linespoints pt 5 ps 0.6 lc rgb '#a04000' title 'target', \\\n"
           << "     '' using 1:10 with linespoints pt 9 ps 0.6 lc rgb '#909090' title 'expert median score', \\\n"
           << "     '' using 1:6 with linespoints pt 7 ps 0.6 lc rgb '#1f4e9a' title 'casual median score'\n"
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
