// levelcheck: plays the game's levels many times on the board model with three players, a casual
// one (the program's autoplay bot), a middle one who looks for runs of four, and an expert, and
// reports how each of them fares and whether every level lies inside its bands. With --design
// and --write-levels it also writes the level files, each limit and target set from the
// players' measured games.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Attempt.h"
#include "Design.h"
#include "Report.h"
#include "Runner.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"

using namespace levelcheck;

namespace {

// Turns the command line into one Options value, plays every asked level with each player, and
// reports the outcome as text, CSV, Markdown and a plot. playAll is the shared engine: it spreads
// level, player and attempt over worker processes and sorts the returned lines into LevelResults.
// With --write-levels, writeLevels runs first: it plays the attempts to their end, re-judges them
// at many limits and targets, and rewrites the level files. Only then does main play the check, so
// the check reads the files just written. The log sink and asset root must be set before either
// step plays anything.
struct Options {
  std::string assets = "Resources";
  int first = 1;
  int last = 108;
  int attempts = 200;
  unsigned long long seed = 1;
  int jobs = 0;  // 0: one per core
  AttemptOptions attempt;  // the expert's; the other players' differ in player and clock
  // The qualifier is needed: inside the struct the plain name means this member, which would then
  // be initialised from itself.
  double casualSecondsPerMove = levelcheck::casualSecondsPerMove;
  double middleSecondsPerMove = levelcheck::middleSecondsPerMove;
  std::string design;
  bool writeLevels = false;
  int minimumTarget = 50;
  // A count of attempts rather than a rate, so what it asks depends on --attempts: 2 of the
  // default 200 is 1%, but 2 of 20 is 10%.
  int minimumThreeStars = 2;
  std::string csv, markdown, plot, plotLink;
  bool quiet = false;
};

// The defaults are spelled out in this text by hand, so a changed default in Options has to be
// changed here too.
void usage() {
  std::puts(
      "usage: levelcheck [options]\n"
      "  --assets DIR           asset root holding Levels/ (default Resources)\n"
      "  --levels A-B | N       levels to check (default 1-108)\n"
      "  --attempts N           attempts per level (default 200)\n"
      "  --seed N               seed of the whole check (default 1)\n"
      "  --jobs N               worker processes (default: one per core)\n"
      "  --seconds-per-move S   clock time an expert's move takes in a timed level (default 2.5, at least 1)\n"
      "  --casual-seconds-per-move S  the same for the casual player (default 3.5, at least 1)\n"
      "  --middle-seconds-per-move S  the same for the middle player (default 3.0, at least 1)\n"
      "  --last-step-loses      targets met on the step that uses up the limit lose\n"
      "  --collect-bonus N      what a collectable run is worth to the middle player and the expert\n"
      "                         (default 400)\n"
      "  --design FILE          the design table (shape names, roles and wanted rates in the report)\n"
      "  --write-levels         with --design: write ASSETS/Levels/Level_N.json, each limit and target\n"
      "                         chosen from the players' games to fit the bands\n"
      "  --minimum-target N     lowest target --write-levels sets (default 50)\n"
      "  --three-star-wins N    expert three-star wins --write-levels asks of a level (default 2)\n"
      "  --csv FILE             write the table as CSV\n"
      "  --markdown FILE        write the report as Markdown\n"
      "  --plot FILE            draw the players' win rates and median scores as PNG (needs gnuplot)\n"
      "  --plot-link TEXT       how the Markdown report links the plot (default: the plot's file name)\n"
      "  --quiet                no table on standard output");
}

// Accepts "N" or "A-B" with nothing left over, levels counted from 1 and B not below A. "7" gives
// 7 to 7 and "3-9" gives 3 to 9, while "9-3", "3-" and "0" are refused. first and last may already
// be overwritten when it returns false.
bool parseRange(const std::string& text, int& first, int& last) {
  const size_t dash = text.find('-');
  char* end = nullptr;
  first = static_cast<int>(std::strtol(text.c_str(), &end, 10));
  if (dash == std::string::npos) {
    last = first;
    return end && *end == '\0' && first >= 1;
  }
  // The first number must end exactly at the dash. This refuses "3x-9", and also "-5", where the
  // dash sits at position 0 but strtol reads on past it as a sign.
  if (end != text.c_str() + dash) return false;
  last = static_cast<int>(std::strtol(text.c_str() + dash + 1, &end, 10));
  return end && *end == '\0' && first >= 1 && last >= first;
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances i past the value it takes, so the loop goes on with the next option. The value is
    // taken whatever it looks like, which lets a negative number such as "-5" through.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "levelcheck: %s needs a value\n", arg.c_str());
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto number = [&](double& out) {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      out = std::strtod(text.c_str(), &end);
      // strtod stops at the first character it cannot use, so "3s" leaves end on the "s" and is
      // refused. Empty text needs its own test, since end then already points at the terminating
      // zero.
      if (text.empty() || *end != '\0') {
        std::fprintf(stderr, "levelcheck: %s needs a number, not \"%s\"\n", arg.c_str(), text.c_str());
        return false;
      }
      return true;
    };
    std::string text;
    double real = 0;
    if (arg == "--help" || arg == "-h") {
      usage();
      std::exit(0);
    } else if (arg == "--assets") {
      if (!value(options.assets)) return false;
    } else if (arg == "--levels") {
      if (!value(text)) return false;
      if (!parseRange(text, options.first, options.last)) {
        std::fprintf(stderr, "levelcheck: --levels takes N or A-B, not \"%s\"\n", text.c_str());
        return false;
      }
    } else if (arg == "--attempts") {
      if (!number(real) || real < 1) return false;
      // Counts are read as doubles and cut to whole numbers: 2.7 attempts become 2. The test for
      // at least 1 comes before the cut, so the result cannot fall to 0.
      options.attempts = static_cast<int>(real);
    } else if (arg == "--seed") {
      if (!number(real) || real < 0) return false;
      options.seed = static_cast<unsigned long long>(real);
    } else if (arg == "--jobs") {
      if (!number(real) || real < 1) return false;
      // A given value is at least 1, which leaves 0 free to mean that main picks the number of
      // workers.
      options.jobs = static_cast<int>(real);
    } else if (arg == "--seconds-per-move") {
      if (!number(real)) return false;
      if (real < 1) {
        std::fprintf(stderr, "levelcheck: --seconds-per-move must be at least 1\n");
        return false;
      }
      options.attempt.secondsPerMove = real;
    } else if (arg == "--casual-seconds-per-move") {
      if (!number(real)) return false;
      if (real < 1) {
        std::fprintf(stderr, "levelcheck: --casual-seconds-per-move must be at least 1\n");
        return false;
      }
      options.casualSecondsPerMove = real;
    } else if (arg == "--middle-seconds-per-move") {
      if (!number(real)) return false;
      if (real < 1) {
        std::fprintf(stderr, "levelcheck: --middle-seconds-per-move must be at least 1\n");
        return false;
      }
      options.middleSecondsPerMove = real;
    } else if (arg == "--last-step-loses") {
      options.attempt.lastStepWins = false;
    } else if (arg == "--collect-bonus") {
      if (!number(real)) return false;
      options.attempt.collectBonus = static_cast<int>(real);
    } else if (arg == "--design") {
      if (!value(options.design)) return false;
    } else if (arg == "--write-levels") {
      options.writeLevels = true;
    } else if (arg == "--minimum-target") {
      if (!number(real)) return false;
      options.minimumTarget = static_cast<int>(real);
    } else if (arg == "--three-star-wins") {
      if (!number(real)) return false;
      options.minimumThreeStars = static_cast<int>(real);
    } else if (arg == "--csv") {
      if (!value(options.csv)) return false;
    } else if (arg == "--markdown") {
      if (!value(options.markdown)) return false;
    } else if (arg == "--plot") {
      if (!value(options.plot)) return false;
    } else if (arg == "--plot-link") {
      if (!value(options.plotLink)) return false;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else {
      std::fprintf(stderr, "levelcheck: unknown option \"%s\" (see --help)\n", arg.c_str());
      return false;
    }
  }
  // Tested after the loop, so the two options may come in either order.
  if (options.writeLevels && options.design.empty()) {
    std::fprintf(stderr, "levelcheck: --write-levels needs --design\n");
    return false;
  }
  return true;
}

// Relative to the asset root, as the players load it. writeLevels builds the same name with the
// asset folder in front, so the two must change together.
std::string levelFile(int level) { return "Levels/Level_" + std::to_string(level) + ".json"; }

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the test flushes the buffer, so a write that fails only at that point, as on a
  // full disk, still shows in the stream's state.
  out.close();
  if (!out) {
    std::fprintf(stderr, "levelcheck: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Every player's results of one level, each in attempt order, by Player.
struct LevelResults {
  std::vector<AttemptResult> byPlayer[numberOfPlayers];
  const std::vector<AttemptResult>& of(Player player) const { return byPlayer[static_cast<int>(player)]; }
};

// Player values serve as array indexes here and in judgeAt, which lists casual, middle, expert by
// position. The enum must keep those values, from 0 and in that order.
constexpr Player allPlayers[numberOfPlayers] = {Player::Casual, Player::Middle, Player::Expert};

double secondsPerMoveOf(Player player, const Options& options) {
  if (player == Player::Casual) return options.casualSecondsPerMove;
  if (player == Player::Middle) return options.middleSecondsPerMove;
  return options.attempt.secondsPerMove;
}

// Starts from the expert's options, so settings without a per-player version, such as the collect
// bonus and the last-step rule, are the same for all players. stopAtWin is false when the writer
// needs whole games to re-judge, and true for the check.
AttemptOptions optionsFor(Player player, const Options& options, bool stopAtWin) {
  AttemptOptions chosen = options.attempt;
  chosen.player = player;
  chosen.secondsPerMove = secondsPerMoveOf(player, options);
  chosen.stopAtWin = stopAtWin;
  return chosen;
}

// Plays every attempt of the levels by every player, on the same seeds.
bool playAll(const std::vector<int>& levels, const Options& options, bool stopAtWin,
             std::map<int, LevelResults>& results) {
  AttemptOptions byPlayer[numberOfPlayers];
  for (Player player : allPlayers) byPlayer[static_cast<int>(player)] = optionsFor(player, options, stopAtWin);
  // One player's attempts after the other's: the workers take every n-th job, so each gets its
  // share of the slower players' attempts.
  std::vector<Job> jobs;
  // With three players, the default 108 levels and 200 attempts make 3 x 108 x 200 = 64,800 jobs.
  // Attempts are the innermost loop, which is what puts each player's results of a level in
  // attempt order below.
  for (int player = 0; player < numberOfPlayers; ++player) {
    for (int level : levels) {
      for (int attempt = 0; attempt < options.attempts; ++attempt) jobs.push_back(Job{level, attempt, player});
    }
  }
  std::vector<std::string> lines;
  std::string error;
  const JobFunction play = [&](const Job& job) {
    // The seed comes from the run's seed, the level and the attempt but not the player, so attempt
    // 17 of a level has the same seed for all three. The result is sent back as one line of text
    // because the worker is another process.
    return playAttempt(levelFile(job.level), attemptSeed(options.seed, job.level, job.attempt),
                       byPlayer[job.player])
        .serialise();
  };
  if (!runJobs(jobs, options.jobs, play, lines, error)) {
    std::fprintf(stderr, "levelcheck: %s\n", error.c_str());
    return false;
  }
  // Relies on runJobs returning lines in job order: line i belongs to job i. Results are appended,
  // so the caller must pass an empty map, or older attempts would be counted along with the new
  // ones.
  for (size_t i = 0; i < jobs.size(); ++i) {
    AttemptResult result;
    if (!AttemptResult::parse(lines[i], result)) {
      std::fprintf(stderr, "levelcheck: a worker's result for level %d could not be read\n", jobs[i].level);
      return false;
    }
    results[jobs[i].level].byPlayer[jobs[i].player].push_back(std::move(result));
  }
  return true;
}

// Limits of one player at one limit of a level.
Limits limitsFor(const LevelDesign& d, int limit, double secondsPerMove, const Options& options) {
  Limits limits;
  limits.timed = d.timed;
  limits.limit = limit;
  limits.secondsPerMove = secondsPerMove;
  limits.lastStepWins = options.attempt.lastStepWins;
  return limits;
}

// How one player's attempts, played to the end, would have fared at a limit and target: as the
// check would sum them up, so that the bands judge the writer's choice as they judge the report.
PlayerSummary summaryAt(const std::vector<AttemptResult>& attempts, const Limits& limits, int target, int collect) {
  std::vector<AttemptResult> checked;
  checked.reserve(attempts.size());
  for (const AttemptResult& attempt : attempts) checked.push_back(asChecked(attempt, limits, target, collect));
  return summarisePlayer(checked);
}

struct Candidate {
  int limit = 0;
  int target = 0;
  LevelSummary summary;
  std::vector<std::string> faults;
};

// Sums up all three players at one limit and target without playing anything again, then counts
// what is out of band. The shape is not judged here: it is the same for every candidate of a
// level, so it could not help to choose between them.
Candidate judgeAt(int level, const LevelDesign& d, const LevelResults& attempts, int limit, int target,
                  const Options& options) {
  Candidate c;
  c.limit = limit;
  c.target = target;
  c.summary.level = level;
  c.summary.timed = d.timed;
  c.summary.limit = limit;
  c.summary.targetScore = target;
  c.summary.collectableTarget = d.collectableTarget;
  c.summary.band = bandFor(level);
  PlayerSummary* into[numberOfPlayers] = {&c.summary.casual, &c.summary.middle, &c.summary.expert};
  for (Player player : allPlayers) {
    *into[static_cast<int>(player)] = summaryAt(attempts.of(player), limitsFor(d, limit, secondsPerMoveOf(player, options), options),
                                              target, d.collectableTarget);
  }
  c.faults = bandFaults(level, c.summary.judged());
  // An extra demand of the writer only. The report's own faults do not include it, so a level can
  // carry this fault here and still pass the check.
  if (c.summary.expert.stars[3] < options.minimumThreeStars) c.faults.push_back("too few expert 3-star wins");
  return c;
}

// Writes the level files of the design. Attempts are played to the end of the longest limit of
// each level's range; since no player looks at the limit or the target score, the same attempts
// tell how every limit of the range and every target would play out, and the check that
// follows replays them exactly.
bool writeLevels(const Design& design, const std::vector<int>& levels, const Options& options) {
  const std::string folder = options.assets + "/Levels";
  std::filesystem::create_directories(folder);
  for (int level : levels) {
    const LevelDesign& d = design.levels.at(level);
    // A first version of each file, needed because the players load levels from disk. It has the
    // longest limit, and a target of 0 where the design fixes none, as the real one is not known
    // until the games are played. A fixedTarget of 0 counts as fixed; only a negative one leaves
    // the choice open.
    const int target = d.fixedTarget >= 0 ? d.fixedTarget : 0;
    if (!writeText(folder + "/Level_" + std::to_string(level) + ".json",
                   levelJson(d, design.shapes.at(d.shape), target, options.attempt.secondsPerMove))) {
      return false;
    }
  }
  std::map<int, LevelResults> results;
  // false plays past the win up to the limit. A game stopped at its win could not tell how a
  // higher target would have gone.
  if (!playAll(levels, options, false, results)) return false;
  for (int level : levels) {
    // A copy, since its limit is replaced by the chosen one while the design stays as it was read.
    LevelDesign d = design.levels.at(level);
    const LevelResults& attempts = results[level];
    const Band band = bandFor(level);
    const int step = d.timed ? 5 : 1;
    // Every limit of the range, and for each the targets at which the middle player's win rate
    // falls anywhere in its band (never below minimumTarget, which hardly asks for anything).
    // Of the pairs that fit every band, those at which the casual player wins at least as often
    // as the design asks (else those where it wins most), and of them the one whose middle rate
    // comes closest to the wanted rate, the longer limit on a tie (the longer the level, the
    // less luck decides); failing that, the pair with the fewest faults.
    bool haveBest = false;
    Candidate best;
    // Example with wanted 0.60, casualAtLeast 0.30 and equal fault counts: casual 0.35 with middle
    // 0.66 beats casual 0.25 with middle 0.60, because keeping the casual floor comes first. If
    // both keep it, middle 0.58 beats 0.66, being 0.02 away rather than 0.06. Middle rates of 0.62
    // and 0.58 tie; the 1e-9 margin is there because the two differences may not come out bit for
    // bit equal.
    auto better = [&](const Candidate& a, const Candidate& b) {
      if (a.faults.size() != b.faults.size()) return a.faults.size() < b.faults.size();
      const double ca = a.summary.casual.winRate, cb = b.summary.casual.winRate;
      const bool aKeeps = ca >= d.casualAtLeast - 1e-9, bKeeps = cb >= d.casualAtLeast - 1e-9;
      if (aKeeps != bKeeps) return aKeeps;
      if (!aKeeps && std::abs(ca - cb) > 1e-9) return ca > cb;
      const double da = std::abs(a.summary.middle.winRate - d.wanted), db = std::abs(b.summary.middle.winRate - d.wanted);
      if (std::abs(da - db) > 1e-9) return da < db;
      return a.limit > b.limit;
    };
    // Goes from the longest limit down, in fives for timed levels: 60 to 40 tries 60, 55, 50, 45
    // and 40, while 62 to 50 ends at 52. Since better must be strictly true to replace best, a
    // full tie keeps the candidate found first, which has the longer limit. shortestLimit must not
    // exceed limit, as best is filled only in here.
    for (int limit = d.limit; limit >= d.shortestLimit; limit -= step) {
      const Limits middleLimits = limitsFor(d, limit, options.middleSecondsPerMove, options);
      std::vector<int> targets;
      if (d.fixedTarget >= 0) {
        targets.push_back(d.fixedTarget);
      } else {
        // Walks down in steps of one point to about five points below the band. For 0.55 to 0.80
        // it asks for 0.80, 0.79 and so on to 0.50. The extra 0.001 in the bound keeps rounding
        // from repeated subtraction from dropping the last step, and the floor of 0.01 keeps the
        // asked rate above zero.
        for (double rate = band.high; rate >= band.low - 0.051; rate -= 0.01) {
          const int t = targetForWinRate(attempts.of(Player::Middle), middleLimits, d.collectableTarget,
                                         std::max(0.01, rate), options.minimumTarget);
          // Neighbouring rates often lead to the same target, and judging one goes through every
          // attempt of all three players, so repeats are dropped. The order, from the highest rate
          // down, decides between full ties.
          if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
        }
      }
      for (int target : targets) {
        Candidate c = judgeAt(level, d, attempts, limit, target, options);
        if (!haveBest || better(c, best)) {
          best = std::move(c);
          haveBest = true;
        }
      }
    }
    // Must come before levelJson below, which takes the limit from d. The target is passed
    // separately.
    d.limit = best.limit;
    if (!options.quiet) {
      std::string faults;
      // The first fault opens the bracket and later ones follow a comma, giving "  (a, b)";
      // without faults the text stays empty and the line ends after the star count.
      for (const std::string& fault : best.faults) faults += (faults.empty() ? "  (" : ", ") + fault;
      if (!faults.empty()) faults += ")";
      std::printf(
          "design: level %3d  %-5s %3d  target %5d  casual %.2f  middle %.2f (wanted %.2f) used %2.0f%%  expert %.2f, "
          "three-star %3d%s\n",
          level, d.timed ? "time" : "moves", d.limit, best.target, best.summary.casual.winRate,
          best.summary.middle.winRate, d.wanted, 100 * best.summary.judged().middleShare, best.summary.expert.winRate,
          best.summary.expert.stars[3], faults.c_str());
    }
    // Replaces the first version of the file, so the check that main plays next loads the chosen
    // limit and target.
    if (!writeText(folder + "/Level_" + std::to_string(level) + ".json",
                   levelJson(d, design.shapes.at(d.shape), best.target, options.attempt.secondsPerMove))) {
      return false;
    }
  }
  return true;
}

int defaultJobs() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it cannot tell the number of cores; one worker is then used.
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace

// Exits with 2 for bad options, a bad design file or a level the design lacks, and with 1 when
// playing, loading, writing or plotting fails. Levels outside their bands are printed but do not
// change the exit code, so a script has to read the output to notice them.
int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) return 2;
  if (options.jobs == 0) options.jobs = defaultJobs();
  // The model logs every piece and chain it lets go of; none of that is wanted here.
  engine::setLogSink([](const std::string&) {});
  // Level paths are relative to this root, so it has to be set before writeLevels or playAll.
  engine::FileUtils::setAssetRoot(options.assets);

  Design design;
  std::string error;
  if (!options.design.empty() && !parseDesign(options.design, design, error)) {
    std::fprintf(stderr, "levelcheck: %s\n", error.c_str());
    return 2;
  }
  std::vector<int> levels;
  for (int level = options.first; level <= options.last; ++level) {
    // Checked for the whole range before anything is played or written, so a gap in the design
    // leaves the level files untouched. It also lets writeLevels use at() on these levels. Without
    // --write-levels, a level may be missing from the design.
    if (options.writeLevels && !design.levels.count(level)) {
      std::fprintf(stderr, "levelcheck: level %d is not in %s\n", level, options.design.c_str());
      return 2;
    }
    levels.push_back(level);
  }

  // The time reported covers the writer's games as well as the check's.
  const auto start = std::chrono::steady_clock::now();
  if (options.writeLevels && !writeLevels(design, levels, options)) return 1;

  std::map<int, LevelResults> results;
  // true ends an attempt at its win. This is a fresh map, apart from the one writeLevels filled
  // from its longer games.
  if (!playAll(levels, options, true, results)) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::vector<LevelSummary> summaries;
  bool allLoaded = true;
  for (int level : levels) {
    const LevelResults& played = results[level];
    LevelSummary summary = summarise(level, levelFile(level), played.of(Player::Casual), played.of(Player::Middle),
                                     played.of(Player::Expert));
    auto found = design.levels.find(level);
    // A level the design does not name keeps an empty note with wanted at -1.
    if (found != design.levels.end()) {
      summary.design.shape = found->second.shape;
      summary.design.role = found->second.role;
      summary.design.wanted = found->second.wanted;
    }
    // A level that could not be checked does not stop the others: it still gets its row, and only
    // the exit code turns to 1.
    allLoaded = allLoaded && summary.error.empty();
    summaries.push_back(std::move(summary));
  }

  if (!options.quiet) std::fputs(formatTable(summaries).c_str(), stdout);
  std::string off;
  for (const LevelSummary& summary : summaries) {
    // Each number brings its own leading space, so levels 12 and 40 read "outside: 12 40". When
    // only a world-wide band fails, the line says "outside: none by level".
    if (!summary.sound()) off += " " + std::to_string(summary.level);
  }
  const std::vector<std::string> world = worldFaults(summaries);
  // This and the closing line are printed even with --quiet, which drops just the table and the
  // writer's design lines.
  for (const std::string& fault : world) std::printf("levelcheck: outside a band: %s\n", fault.c_str());
  std::printf("levelcheck: %zu level(s), %d attempts each by each player, %.1f s with %d worker(s); %s\n",
              levels.size(), options.attempts, seconds, options.jobs,
              off.empty() && world.empty() ? "every level inside its bands"
                                           : ("outside:" + (off.empty() ? std::string(" none by level") : off)).c_str());

  bool ok = allLoaded;
  // The write stands before "&& ok" so that it runs even after an earlier failure; the other way
  // round, one level that failed to load would suppress the CSV. The Markdown report below does
  // the same.
  if (!options.csv.empty()) ok = writeText(options.csv, formatCsv(summaries)) && ok;
  std::string plotLink = options.plotLink;
  if (!options.plot.empty()) {
    // Drawn before the report, which needs to know whether there is a plot to link. If drawing
    // fails, the link stays empty unless --plot-link gave one, and the report is still written.
    if (!writePlot(summaries, options.plot, error)) {
      std::fprintf(stderr, "levelcheck: %s\n", error.c_str());
      ok = false;
    } else if (plotLink.empty()) {
      plotLink = std::filesystem::path(options.plot).filename().string();
    }
  }
  if (!options.markdown.empty()) {
    RunInfo info;
    info.attempts = options.attempts;
    info.seed = options.seed;
    info.workers = options.jobs;
    info.seconds = seconds;
    info.secondsPerMove = options.attempt.secondsPerMove;
    info.casualSecondsPerMove = options.casualSecondsPerMove;
    info.middleSecondsPerMove = options.middleSecondsPerMove;
    info.lastStepWins = options.attempt.lastStepWins;
    info.plotFile = plotLink;
    ok = writeText(options.markdown, formatMarkdown(summaries, info)) && ok;
  }
  return ok ? 0 : 1;
}
