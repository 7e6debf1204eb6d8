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

bool isGentle(int level) { return level >= 1 && level <= 3; }

Band bandFor(int level) {
  const int world = std::min(2, std::max(0, (level - 1) / 36));
  const int index = (level - 1) % 36;
  Band band;
  if (isGentle(level)) {
    band.low = 0.75;
    band.high = 1.0;
    band.ramp = 0.95;
    return band;
  }
  // Each world's ramp runs from near the top of its band down to near the bottom.
  const double lows[3] = {0.75, 0.55, 0.4}, highs[3] = {0.95, 0.8, 0.7};
  const double from[3] = {0.92, 0.77, 0.67}, to[3] = {0.78, 0.58, 0.43};
  const double position = world == 0 ? (index - 3) / 32.0 : index / 35.0;
  band.low = lows[world];
  band.high = highs[world];
  band.ramp = from[world] + (to[world] - from[world]) * position;
  return band;
}

namespace {

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace

std::vector<std::string> bandFaults(int level, const Judged& judged) {
  std::vector<std::string> faults;
  const Band band = bandFor(level);
  if (judged.middleRate < band.low - 1e-9) faults.push_back("middle below band");
  if (judged.middleRate > band.high + 1e-9) faults.push_back("middle above band");
  if (!isGentle(level) && judged.middleRate > 0 && judged.middleShare < middleShareUsed - 1e-9) {
    faults.push_back("middle wins after " + fixed(100 * judged.middleShare, 0) + "% of the limit");
  }
  if (judged.fewestMedianWinMoves == 1) faults.push_back("won in one move");
  if (judged.casualRate < casualFloor - 1e-9) faults.push_back("casual below " + fixed(casualFloor, 1));
  if (judged.expertRate <= judged.casualRate) faults.push_back("expert not ahead");
  if (judged.expertThreeStars == 0) faults.push_back("no expert 3-star win");
  if (level > 36 && judged.expertThreeStarRate > expertThreeStarCeiling + 1e-9) {
    faults.push_back("expert 3-star rate " + fixed(judged.expertThreeStarRate, 2));
  }
  return faults;
}

int percentile(std::vector<int> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(q * static_cast<double>(values.size()));
  const size_t index = static_cast<size_t>(std::max(1.0, rank)) - 1;
  return values[std::min(index, values.size() - 1)];
}

Judged LevelSummary::judged() const {
  Judged j;
  j.casualRate = casual.winRate;
  j.middleRate = middle.winRate;
  j.expertRate = expert.winRate;
  j.middleShare = middle.wins > 0 && limit > 0 ? (limit - middle.left[1]) / static_cast<double>(limit) : 0;
  j.fewestMedianWinMoves = 0;
  for (const PlayerSummary* p : {&casual, &middle, &expert}) {
    if (p->wins > 0 && (j.fewestMedianWinMoves == 0 || p->winMoves[1] < j.fewestMedianWinMoves)) {
      j.fewestMedianWinMoves = p->winMoves[1];
    }
  }
  j.expertThreeStars = expert.stars[3];
  j.expertThreeStarRate = expert.attempts > 0 ? expert.stars[3] / static_cast<double>(expert.attempts) : 0;
  return j;
}

bool LevelSummary::inBand() const {
  return error.empty() && middle.winRate >= band.low - 1e-9 && middle.winRate <= band.high + 1e-9;
}

std::vector<std::string> LevelSummary::faults() const {
  if (!error.empty()) return {"not checked"};
  std::vector<std::string> found = bandFaults(level, judged());
  if (!shape.sound()) found.push_back("shape unsound");
  return found;
}

std::string LevelSummary::verdict() const {
  const std::vector<std::string> found = faults();
  if (found.empty()) return design.role == "breather" ? "in band, breather" : "in band";
  std::string text;
  for (const std::string& fault : found) text += (text.empty() ? "" : ", ") + fault;
  return text;
}

std::vector<std::string> worldFaults(const std::vector<LevelSummary>& levels) {
  double sum = 0;
  int count = 0;
  for (const LevelSummary& s : levels) {
    if (s.error.empty() && s.level >= 1 && s.level <= 36) {
      sum += s.casual.winRate;
      ++count;
    }
  }
  // Only a check of the whole world can judge its mean.
  if (count < 36 || sum / count >= casualWorldOneMean - 1e-9) return {};
  return {"the casual player wins world 1 at " + fixed(sum / count, 2) + " on average, below " +
          fixed(casualWorldOneMean, 1)};
}

PlayerSummary summarisePlayer(const std::vector<AttemptResult>& attempts) {
  PlayerSummary summary;
  std::vector<int> scores, collected, left, winMoves;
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
      winMoves.push_back(attempt.moves);
    }
  }
  if (summary.attempts == 0) return summary;
  summary.winRate = summary.wins / static_cast<double>(summary.attempts);
  const double qs[3] = {0.1, 0.5, 0.9};
  for (int i = 0; i < 3; ++i) {
    summary.score[i] = percentile(scores, qs[i]);
    summary.collected[i] = percentile(collected, qs[i]);
    summary.left[i] = percentile(left, qs[i]);
    summary.winMoves[i] = percentile(winMoves, qs[i]);
  }
  summary.deadBoards = deadBoards / static_cast<double>(summary.attempts);
  summary.movesMade = moves / static_cast<double>(summary.attempts);
  return summary;
}

LevelSummary summarise(int level, const std::string& levelFile, const std::vector<AttemptResult>& casual,
                       const std::vector<AttemptResult>& middle, const std::vector<AttemptResult>& expert) {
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
  summary.middle = summarisePlayer(middle);
  summary.expert = summarisePlayer(expert);
  if (summary.casual.attempts == 0 || summary.middle.attempts == 0 || summary.expert.attempts == 0) {
    summary.error = levelFile + ": no attempt could be played";
  }
  return summary;
}

namespace {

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

std::string starText(const PlayerSummary& p) {
  return std::to_string(p.stars[1]) + "/" + std::to_string(p.stars[2]) + "/" + std::to_string(p.stars[3]);
}

}  // namespace

std::string formatTable(const std::vector<LevelSummary>& levels) {
  std::string out;
  char line[800];
  std::snprintf(line, sizeof line, "%5s %-10s %10s %6s %3s %-9s %6s %-11s %6s %-11s %4s %6s %-11s  %s\n", "level",
                "shape", "limit", "target", "col", "band", "casual", "stars", "middle", "stars", "used", "expert",
                "stars", "verdict");
  out += line;
  for (const LevelSummary& s : levels) {
    if (!s.error.empty()) {
      std::snprintf(line, sizeof line, "%5d  %s\n", s.level, s.error.c_str());
      out += line;
      continue;
    }
    const Judged j = s.judged();
    std::snprintf(line, sizeof line, "%5d %-10s %10s %6d %3d %-9s %6.2f %-11s %6.2f %-11s %3.0f%% %6.2f %-11s  %s\n",
                  s.level, s.design.shape.substr(0, 10).c_str(), limitText(s).c_str(), s.targetScore,
                  s.collectableTarget, bandText(s.band).c_str(), s.casual.winRate, starText(s.casual).c_str(),
                  s.middle.winRate, starText(s.middle).c_str(), 100 * j.middleShare, s.expert.winRate,
                  starText(s.expert).c_str(), s.verdict().c_str());
    out += line;
  }
  return out;
}

std::string formatCsv(const std::vector<LevelSummary>& levels) {
  std::string out = "level,shape,role,timed,limit,targetScore,collectableTarget,bandLow,bandHigh,wanted,cells,shapeSound";
  for (const char* who : {"casual", "middle", "expert"}) {
    for (const char* field : {"Attempts", "WinRate", "Stars1", "Stars2", "Stars3", "ScoreP10", "ScoreP50", "ScoreP90",
                              "CollectP10", "CollectP50", "CollectP90", "LeftP10", "LeftP50", "LeftP90",
                              "WinMovesP10", "WinMovesP50", "WinMovesP90", "MovesPerAttempt", "DeadBoardsPerAttempt"}) {
      out += std::string(",") + who + field;
    }
  }
  out += ",middleShareUsed,verdict\n";
  for (const LevelSummary& s : levels) {
    std::ostringstream row;
    row << s.level << ',' << csvField(s.design.shape) << ',' << csvField(s.design.role) << ',' << s.timed << ','
        << s.limit << ',' << s.targetScore << ',' << s.collectableTarget << ',' << fixed(s.band.low, 3) << ','
        << fixed(s.band.high, 3) << ',' << (s.design.wanted >= 0 ? fixed(s.design.wanted, 2) : "") << ','
        << s.shape.cells << ',' << (s.shape.sound() ? 1 : 0);
    for (const PlayerSummary* p : {&s.casual, &s.middle, &s.expert}) {
      row << ',' << p->attempts << ',' << fixed(p->winRate, 3) << ',' << p->stars[1] << ',' << p->stars[2] << ','
          << p->stars[3] << ',' << p->score[0] << ',' << p->score[1] << ',' << p->score[2] << ',' << p->collected[0]
          << ',' << p->collected[1] << ',' << p->collected[2] << ',' << p->left[0] << ',' << p->left[1] << ','
          << p->left[2] << ',' << p->winMoves[0] << ',' << p->winMoves[1] << ',' << p->winMoves[2] << ','
          << fixed(p->movesMade, 1) << ',' << fixed(p->deadBoards, 3);
    }
    row << ',' << fixed(s.error.empty() ? s.judged().middleShare : 0, 3) << ',' << csvField(s.verdict()) << '\n';
    out += row.str();
  }
  return out;
}

namespace {

// Mean rates of each world.
struct WorldRates {
  double casual[3] = {0, 0, 0};
  double middle[3] = {0, 0, 0};
  double expert[3] = {0, 0, 0};
  double expertThree[3] = {0, 0, 0};  // three-star wins per attempt
  int levels[3] = {0, 0, 0};
};

WorldRates worldRates(const std::vector<LevelSummary>& levels) {
  WorldRates rates;
  for (const LevelSummary& s : levels) {
    const int world = (s.level - 1) / 36;
    if (!s.error.empty() || world < 0 || world > 2) continue;
    rates.casual[world] += s.casual.winRate;
    rates.middle[world] += s.middle.winRate;
    rates.expert[world] += s.expert.winRate;
    rates.expertThree[world] += s.judged().expertThreeStarRate;
    ++rates.levels[world];
  }
  for (int w = 0; w < 3; ++w) {
    if (rates.levels[w] == 0) continue;
    rates.casual[w] /= rates.levels[w];
    rates.middle[w] /= rates.levels[w];
    rates.expert[w] /= rates.levels[w];
    rates.expertThree[w] /= rates.levels[w];
  }
  return rates;
}

std::string playerCells(const PlayerSummary& p) {
  return fixed(p.winRate, 2) + " | " + starText(p) + " | " + (p.wins ? triple(p.winMoves) : std::string("-"));
}

}  // namespace

std::string formatMarkdown(const std::vector<LevelSummary>& levels, const RunInfo& info) {
  std::ostringstream md;
  md << "# The levels, as the level checker plays them\n\n"
     << "Generated by `make levels` (the level checker in `tools/levelcheck/`); do not edit by hand.\n"
     << "The level files are written from the design table `tools/levelcheck/levels.design` by\n"
     << "`levelcheck --design tools/levelcheck/levels.design --write-levels`, which sets each level's limit and\n"
     << "target score from the three players' measured games; `make levels` measures the files as shipped.\n\n";

  int inBand = 0, breathers = 0, timed = 0, collect = 0, unsound = 0;
  std::string outsideList;
  int outside = 0;
  for (const LevelSummary& s : levels) {
    if (s.inBand()) ++inBand;
    if (s.design.role == "breather") ++breathers;
    if (!s.sound()) {
      ++outside;
      outsideList += (outsideList.empty() ? "" : "; ") + std::to_string(s.level) + " (" + s.verdict() + ")";
    }
    if (!s.shape.sound()) ++unsound;
    if (s.timed) ++timed;
    if (s.collectableTarget > 0) ++collect;
  }
  const std::vector<std::string> world = worldFaults(levels);
  const WorldRates rates = worldRates(levels);
  md << "## Summary\n\n"
     << "- " << levels.size() << " levels, " << info.attempts << " attempts each by each of the three players, seed "
     << info.seed << "; checked in " << fixed(info.seconds, 1) << " s with " << info.workers
     << " worker process(es).\n"
     << "- Every band: "
     << (outside == 0 ? std::string(world.empty() ? "every level inside its bands" : "every level inside its own bands")
                      : std::to_string(outside) + " level(s) outside: " + outsideList)
     << ".\n";
  for (const std::string& fault : world) md << "- Outside: " << fault << ".\n";
  md << "- Middle player: " << inBand << " of " << levels.size() << " levels inside their band (" << breathers
     << " breathers, in the upper part of it).\n"
     << "- Mean win rate by world, casual / middle / expert, and the expert's three-star wins per attempt:";
  for (int w = 0; w < 3; ++w) {
    if (rates.levels[w] == 0) continue;
    md << (w ? "; " : " ") << "world " << w + 1 << " " << fixed(rates.casual[w], 2) << " / "
       << fixed(rates.middle[w], 2) << " / " << fixed(rates.expert[w], 2) << ", " << fixed(rates.expertThree[w], 2);
  }
  md << ".\n"
     << "- " << timed << " timed levels, " << collect << " levels with a collectable goal; shapes: "
     << (unsound == 0 ? "all sound" : std::to_string(unsound) + " unsound") << ".\n\n";
  if (!info.plotFile.empty()) md << "![win rates and median scores by level](" << info.plotFile << ")\n\n";

  md << "## How a level is played\n\n"
     << "Each attempt seeds the game's generator with its own seed (derived from the run's seed, the level and\n"
     << "the attempt number; every player gets the same seeds, so the same first board), draws the collectable\n"
     << "kind as the mission panel does, loads the level file through `Level`, fills the board with\n"
     << "`Level::shuffle` and then plays each turn with the model's own turn (`Turn::play`; the play scene steps\n"
     << "through the same one): the swap\n"
     << "(`performSwap`, also when it makes no run), then `removeMatches`, `fillHoles` and `topUpCookies` until no\n"
     << "run is left, then `resetComboMultiplier` and `detectPossibleSwap`. The scores and collectable counts are\n"
     << "the chains' own. A level with a move limit counts one move per turn; a timed level's clock only runs\n"
     << "while the player thinks, assumed " << fixed(info.casualSecondsPerMove, 1) << " s per move for the casual player, "
     << fixed(info.middleSecondsPerMove, 1) << " s for the middle player and " << fixed(info.secondsPerMove, 1)
     << " s for the expert,\n"
     << "and the win is decided at the next tick of the clock. "
     << (info.lastStepWins ? "Targets met on the step that uses up the limit (the last move, or the tick after "
                             "0:00) count as a win with one star."
                           : "Targets met on the step that uses up the limit count as a loss.")
     << "\n\n"
     << "## The three players\n\n"
     << "All three see the kinds of the pieces on the board, never the pieces to come, and make one swap a turn.\n"
     << "A run of three costs 15 points times the combo multiplier; a run of n >= 4 earns about 95 x (n - 3)\n"
     << "times it.\n\n"
     << "The **casual player** plays as a person scanning the board for matches, and is the program's\n"
     << "`--autoplay` bot: both play with `SwapChooser`. Of the swaps that make a run it takes the one whose\n"
     << "first removal is worth most (a run of three -15, a longer run 95 a piece past the third, 200 more for a\n"
     << "run of four or more of the collectable kind); only on a board without any matching swap does it swap\n"
     << "two neighbours that make no run. Its ties are drawn from the game's own generator, so an attempt with\n"
     << "a given seed is the game `nibblebox --headless --seed S --level N --autoplay` plays (the play scene's\n"
     << "animations draw from a cosmetic stream of their own).\n\n"
     << "The **middle player** has read the tutorial and looks for runs of four, but no further than the\n"
     << "obvious:\n\n"
     << "1. the best swap that makes a run of four or more, when there is one;\n"
     << "2. otherwise a swap that makes no run and lets one of the two pieces it moved make a run of four or\n"
     << "   more with the next swap (a piece two steps from where it completes four); a set-up that needs any\n"
     << "   other piece it does not see;\n"
     << "3. otherwise the swap that makes a run and costs least;\n"
     << "4. on a board without any matching swap, a swap that makes no run.\n\n"
     << "The **expert** is the checker's own bot:\n\n"
     << "1. the swap whose first removal scores best, when that is worth anything (while the collectable goal\n"
     << "   is open a run of four or more of the collectable kind counts 400 more, for the middle player too);\n"
     << "2. otherwise a swap that makes no run but sets up the best paying swap for the next turn (it looks one\n"
     << "   swap ahead, near the swapped cells, with any piece);\n"
     << "3. otherwise the matching swap that costs least, to stir the board;\n"
     << "4. on a board without any matching swap, a swap that makes no run.\n\n"
     << "The middle player and the expert only score a candidate's first removal, on a light copy of the\n"
     << "board; the cascade that follows is left to chance, as it is for a person. Their ties are broken by a\n"
     << "generator of their own, seeded per attempt, so a seed replays every attempt.\n\n"
     << "## Bands\n\n"
     << "The middle player sets the pace. It wins world 1 at 0.75 to 0.95, world 2 at 0.55 to 0.8 and world 3\n"
     << "at 0.4 to 0.7, and its median win uses at least " << fixed(100 * middleShareUsed, 0)
     << "% of the level's moves or time, so a level is never\n"
     << "over before it starts. Levels 1 to 3 teach the game and may be gentler (a middle win rate up to 1.0,\n"
     << "won sooner), but none is won in one move at the median, by any player. The design aims each level at a\n"
     << "ramp down its world's band; breathers sit in the upper part of it on purpose. The casual player wins\n"
     << "every level at " << fixed(casualFloor, 1) << " or more and world 1 at " << fixed(casualWorldOneMean, 1)
     << " or more on average. The expert wins every level more often\n"
     << "than the casual player and with three stars now and then, but in worlds 2 and 3 at most "
     << fixed(expertThreeStarCeiling, 1) << " of its\n"
     << "attempts are three-star wins. A level's shape is sound when some filling has a swap that makes a run\n"
     << "and every cell lies in a line of three cells.\n\n"
     << "## Levels\n\n"
     << "For each player: the win rate, the wins by stars (1/2/3) and the moves made to a win (percentiles\n"
     << "10, 50, 90); \"used\" is the share of the limit the middle player's median win uses.\n\n"
     << "| level | shape | limit | target | collect | band | casual win | stars | moves to win | middle win | "
        "stars | moves to win | used | expert win | stars | moves to win | verdict |\n"
     << "|---:|---|---:|---:|---:|---|---:|---|---|---:|---|---|---:|---:|---|---|---|\n";
  for (const LevelSummary& s : levels) {
    if (!s.error.empty()) {
      md << "| " << s.level << " | | | | | | | | | | | | | | | | " << s.error << " |\n";
      continue;
    }
    md << "| " << s.level << " | " << s.design.shape << " | " << limitText(s) << " | " << s.targetScore << " | "
       << s.collectableTarget << " | " << bandText(s.band) << " | " << playerCells(s.casual) << " | "
       << playerCells(s.middle) << " | " << fixed(100 * s.judged().middleShare, 0) << "% | "
       << playerCells(s.expert) << " | " << s.verdict() << (s.shape.sound() ? "" : " (" + s.shape.describe() + ")")
       << " |\n";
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
    data << "# level casualWinRate low high ramp casualMedianScore target breather expertWinRate expertMedianScore "
            "middleWinRate middleMedianScore middleShareUsed\n";
    for (const LevelSummary& s : levels) {
      if (!s.error.empty()) continue;
      data << s.level << ' ' << s.casual.winRate << ' ' << s.band.low << ' ' << s.band.high << ' ' << s.band.ramp
           << ' ' << s.casual.score[1] << ' ' << s.targetScore << ' '
           << (s.design.role == "breather" ? s.middle.winRate : -1) << ' ' << s.expert.winRate << ' '
           << s.expert.score[1] << ' ' << s.middle.winRate << ' ' << s.middle.score[1] << ' '
           << s.judged().middleShare << '\n';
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
    script << "set terminal pngcairo size 1400,1200 font 'Sans,11'\n"
           << "set output '" << quotedOutput << "'\n"
           << "set datafile missing '-1'\n"
           << "set multiplot layout 3,1 title 'Nibblebox levels: the casual player, the middle player and the expert'\n"
           << "set xrange [0:109]\nset xtics 0,6,108\nset grid\nset key outside right\n"
           << "set arrow from 36.5, graph 0 to 36.5, graph 1 nohead dt 2\n"
           << "set arrow from 72.5, graph 0 to 72.5, graph 1 nohead dt 2\n"
           << "set ylabel 'win rate'\nset yrange [0:1.05]\n"
           << "plot '" << dataFile << "' using 1:3:4 with filledcurves lc rgb '#d8e8d8' title 'middle band', \\\n"
           << "     '' using 1:5 with lines lc rgb '#6a9a6a' dt 2 title 'ramp', \\\n"
           << "     " << casualFloor << " with lines lc rgb '#c04040' dt 3 title 'casual floor', \\\n"
           << "     '' using 1:9 with linespoints pt 9 ps 0.7 lc rgb '#909090' title 'expert win rate', \\\n"
           << "     '' using 1:11 with linespoints pt 7 ps 0.8 lc rgb '#2a8a2a' title 'middle win rate', \\\n"
           << "     '' using 1:2 with linespoints pt 7 ps 0.6 lc rgb '#1f4e9a' title 'casual win rate', \\\n"
           << "     '' using 1:8 with points pt 6 ps 1.6 lc rgb '#d08000' title 'breather (middle)'\n"
           << "set ylabel 'share of the limit'\nset yrange [0:1.05]\n"
           << "plot '" << dataFile << "' using 1:13 with linespoints pt 7 ps 0.6 lc rgb '#2a8a2a' "
              "title 'used at the middle median win', \\\n"
           << "     " << middleShareUsed << " with lines lc rgb '#c04040' dt 3 title 'at least'\n"
           << "set ylabel 'points'\nset autoscale y\n"
           << "plot '" << dataFile << "' using 1:7 with linespoints pt 5 ps 0.6 lc rgb '#a04000' title 'target', \\\n"
           << "     '' using 1:10 with linespoints pt 9 ps 0.6 lc rgb '#909090' title 'expert median score', \\\n"
           << "     '' using 1:12 with linespoints pt 7 ps 0.6 lc rgb '#2a8a2a' title 'middle median score', \\\n"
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
