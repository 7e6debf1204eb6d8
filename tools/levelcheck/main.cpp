// levelcheck: plays the game's levels many times on the board model with two players, a casual
// one (the program's autoplay bot) and an expert, and reports how winnable each one is for
// both. With --design and --write-levels it also writes the level files, each target score set
// from the casual player's measured scores.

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

// What the command line asks for. The defaults are repeated in the text of usage(), so a change to
// one needs the same change in the other.
struct Options {
  std::string assets = "Resources";
  int first = 1;
  int last = 108;
  int attempts = 200;
  unsigned long long seed = 1;
  int jobs = 0;  // 0: one per core
  AttemptOptions attempt;  // the expert's; the casual player's differ in player and clock
  double casualSecondsPerMove = levelcheck::casualSecondsPerMove;
  std::string design;
  bool writeLevels = false;
  int minimumTarget = 50;
  int minimumThreeStars = 2;
  std::string csv, markdown, plot, plotLink;
  bool quiet = false;
};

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
      "  --last-step-loses      targets met on the step that uses up the limit lose\n"
      "  --collect-bonus N      what a collectable run is worth to the expert (default 400)\n"
      "  --design FILE          the design table (shape names, roles and wanted rates in the report)\n"
      "  --write-levels         with --design: write ASSETS/Levels/Level_N.json, targets from the casual\n"
      "                         player's scores\n"
      "  --minimum-target N     lowest target --write-levels sets (default 50)\n"
      "  --three-star-wins N    expert three-star wins --write-levels looks for in a limit range (default 2)\n"
      "  --csv FILE             write the table as CSV\n"
      "  --markdown FILE        write the report as Markdown\n"
      "  --plot FILE            draw both win rates and median scores as PNG (needs gnuplot)\n"
      "  --plot-link TEXT       how the Markdown report links the plot (default: the plot's file name)\n"
      "  --quiet                no table on standard output");
}

// Accepts "12" (first and last both 12) or "3-10". The first number must end exactly at the dash
// and the second at the end of the text, so "3x-10" and "3-10x" are refused, as are a range that
// runs backwards and a level below 1. Both outputs are written even when the result is false.
bool parseRange(const std::string& text, int& first, int& last) {
  const size_t dash = text.find('-');
  char* end = nullptr;
  first = static_cast<int>(std::strtol(text.c_str(), &end, 10));
  if (dash == std::string::npos) {
    last = first;
    return end && *end == '\0' && first >= 1;
  }
  if (end != text.c_str() + dash) return false;
  last = static_cast<int>(std::strtol(text.c_str() + dash + 1, &end, 10));
  return end && *end == '\0' && first >= 1 && last >= first;
}

// Takes the arguments from left to right, so the last of a repeated option counts. False makes
// main stop with status 2 before anything is played.
bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i on to the value, so that the loop does not read it again as an option. The argument
    // is taken as it stands, which lets a value begin with a dash, as a negative number does.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "levelcheck: %s needs a value\n", arg.c_str());
        return false;
      }
      out = argv[++i];
      return true;
    };
    // The whole text has to be a number: "2.5" passes and "2.5s" does not. Options kept as whole
    // numbers drop the fraction afterwards, so 3.7 becomes 3.
    auto number = [&](double& out) {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      out = std::strtod(text.c_str(), &end);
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
      options.attempts = static_cast<int>(real);
    } else if (arg == "--seed") {
      if (!number(real) || real < 0) return false;
      options.seed = static_cast<unsigned long long>(real);
    } else if (arg == "--jobs") {
      if (!number(real) || real < 1) return false;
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
  // Checked after the loop, so the two options may come in either order.
  if (options.writeLevels && options.design.empty()) {
    std::fprintf(stderr, "levelcheck: --write-levels needs --design\n");
    return false;
  }
  return true;
}

// Relative to the asset root, which main sets to options.assets. writeLevels builds the same name
// below that folder, and the two must stay alike for the check to play the files just written.
std::string levelFile(int level) { return "Levels/Level_" + std::to_string(level) + ".json"; }

// Replaces what the file held. The stream is closed before it is tested because the last buffered
// bytes may only reach the disk then, and a failure there has to count.
bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "levelcheck: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Both players' results of one level, each in attempt order.
struct LevelResults {
  std::vector<AttemptResult> casual;
  std::vector<AttemptResult> expert;
};

// options.attempt carries the expert's clock, so only the casual player's seconds per move are put
// in its place; the other settings are shared by both players.
AttemptOptions optionsFor(Player player, const Options& options, bool stopAtWin) {
  AttemptOptions chosen = options.attempt;
  chosen.player = player;
  if (player == Player::Casual) chosen.secondsPerMove = options.casualSecondsPerMove;
  chosen.stopAtWin = stopAtWin;
  return chosen;
}

// Plays every attempt of the levels by both players, on the same seeds.
bool playAll(const std::vector<int>& levels, const Options& options, bool stopAtWin,
             std::map<int, LevelResults>& results) {
  // Indexed by Job::player: 0 is the casual player and 1 the expert. The sorting of the results
  // below relies on the same numbers.
  const AttemptOptions byPlayer[2] = {optionsFor(Player::Casual, options, stopAtWin),
                                      optionsFor(Player::Expert, options, stopAtWin)};
  // One player's attempts after the other's: the workers take every n-th job, so each gets its
  // share of the expert's slower ones.
  std::vector<Job> jobs;
  // With two levels of 200 attempts, jobs 0 to 399 are the casual player's and 400 to 799 the
  // expert's.
  for (int player = 0; player < 2; ++player) {
    for (int level : levels) {
      for (int attempt = 0; attempt < options.attempts; ++attempt) jobs.push_back(Job{level, attempt, player});
    }
  }
  std::vector<std::string> lines;
  std::string error;
  // With several workers this runs in a forked child: the returned line is all that reaches the
  // parent, and other changes it makes in memory are lost. Whatever the report needs from an
  // attempt must therefore be part of the serialised result.
  const JobFunction play = [&](const Job& job) {
    return playAttempt(levelFile(job.level), attemptSeed(options.seed, job.level, job.attempt),
                       byPlayer[job.player])
        .serialise();
  };
  if (!runJobs(jobs, options.jobs, play, lines, error)) {
    std::fprintf(stderr, "levelcheck: %s\n", error.c_str());
    return false;
  }
  // The lines come back in job order, so appending keeps each list in attempt order. Results are
  // added to what the map already holds, which is why each caller passes a fresh one.
  for (size_t i = 0; i < jobs.size(); ++i) {
    AttemptResult result;
    if (!AttemptResult::parse(lines[i], result)) {
      std::fprintf(stderr, "levelcheck: a worker's result for level %d could not be read\n", jobs[i].level);
      return false;
    }
    LevelResults& level = results[jobs[i].level];
    (jobs[i].player == 0 ? level.casual : level.expert).push_back(std::move(result));
  }
  return true;
}

// Limits of one player at one limit of a level.
Limits limitsFor(const LevelDesign& d, int limit, double secondsPerMove, const Options& options) {
  // The clock is a parameter of its own because the players differ in it, while the rule for the
  // last step is common to both.
  Limits limits;
  limits.timed = d.timed;
  limits.limit = limit;
  limits.secondsPerMove = secondsPerMove;
  limits.lastStepWins = options.attempt.lastStepWins;
  return limits;
}

// Wins and three-star wins of a player's attempts at a limit and target.
struct Outcome {
  int wins = 0;
  int three = 0;
};

// Judges attempts already played under another limit or target without playing them again. Zero
// stars is a loss, and a three-star win counts in both numbers: stars of 0, 1 and 3 give 2 wins, 1
// of them with three stars.
Outcome outcomeOf(const std::vector<AttemptResult>& attempts, const Limits& limits, int target, int collect) {
  Outcome outcome;
  for (const AttemptResult& attempt : attempts) {
    const int stars = starsWith(attempt, limits, target, collect);
    outcome.wins += stars > 0;
    outcome.three += stars == 3;
  }
  return outcome;
}

// Writes the level files of the design. Attempts are played to the end of the longest limit of
// each level's range; since neither player looks at the limit or the target score, the same
// attempts tell how every limit of the range and every target would play out, and the check
// that follows replays them exactly.
bool writeLevels(const Design& design, const std::vector<int>& levels, const Options& options) {
  const std::string folder = options.assets + "/Levels";
  std::filesystem::create_directories(folder);
  std::vector<int> measured;
  for (int level : levels) {
    const LevelDesign& d = design.levels.at(level);
    // A first version of each file has to exist before the attempts can load the level. It carries
    // the longest limit, and a target of 0 where the real one is still to be worked out.
    const int target = d.fixedTarget >= 0 ? d.fixedTarget : 0;
    if (!writeText(folder + "/Level_" + std::to_string(level) + ".json",
                   levelJson(d, design.shapes.at(d.shape), target, options.attempt.secondsPerMove))) {
      return false;
    }
    // A level with a fixed target and just one possible limit has nothing left to choose, so the
    // file written above is already its final one.
    if (d.fixedTarget < 0 || d.shortestLimit < d.limit) measured.push_back(level);
  }
  std::map<int, LevelResults> results;
  // Stopping at a win is turned off: an attempt cut short there could not show how it goes under a
  // higher target.
  if (!measured.empty() && !playAll(measured, options, false, results)) return false;
  for (int level : measured) {
    // A copy, so that the chosen limit can be put into it while the design table keeps its own.
    LevelDesign d = design.levels.at(level);
    const LevelResults& attempts = results[level];
    // Timed limits go down by 5 and move limits by 1. A timed range of 60 down to 50 tries 60, 55
    // and 50; one of 60 down to 52 tries only 60 and 55.
    const int step = d.timed ? 5 : 1;
    // The target is set for the casual player's wanted win rate, never below minimumTarget (a
    // lower one would hardly ask for anything). The limit is the longest of the range (the longer
    // the level, the more the target asks and the less luck decides) at which the casual
    // player's rate suits the level (its band; a breather above the ramp) and the expert wins
    // more often than the casual player and wins with three stars now and then (a few attempts).
    // Failing that, the longest limit, where the casual player comes closest.
    struct Choice {
      int limit = 0, target = 0;
      Outcome casual, expert;
    };
    Choice chosen, longest;
    bool fits = false;
    // Goes from the longest limit down and ends at the first that fits. fits is tested before
    // another round begins, so chosen still holds the fitting limit after the loop.
    for (int limit = d.limit; limit >= d.shortestLimit && !fits; limit -= step) {
      const Limits casualLimits = limitsFor(d, limit, options.casualSecondsPerMove, options);
      const Limits expertLimits = limitsFor(d, limit, options.attempt.secondsPerMove, options);
      chosen.limit = limit;
      // A fixed target is kept at every limit; otherwise it is worked out anew for each, since a
      // shorter limit leaves less time to score.
      chosen.target = d.fixedTarget >= 0 ? d.fixedTarget
                                         : targetForWinRate(attempts.casual, casualLimits, d.collectableTarget,
                                                            d.wanted, options.minimumTarget);
      chosen.casual = outcomeOf(attempts.casual, casualLimits, chosen.target, d.collectableTarget);
      chosen.expert = outcomeOf(attempts.expert, expertLimits, chosen.target, d.collectableTarget);
      // The divisor is at least 1, so an empty list gives a rate of 0 and not a division by zero.
      const double casualRate = chosen.casual.wins / static_cast<double>(std::max<size_t>(1, attempts.casual.size()));
      // Wins can be compared as plain counts because both players make the same number of
      // attempts. With 200 each, 120 casual wins are a rate of 0.6; if that suits the level, the
      // expert needs at least 121 wins, with minimumThreeStars of them at three stars.
      fits = rateFits(level, d.role, casualRate) && chosen.expert.wins > chosen.casual.wins &&
             chosen.expert.three >= options.minimumThreeStars;
      // Kept from the first round, for the case that no limit of the range fits.
      if (limit == d.limit) longest = chosen;
    }
    if (!fits) chosen = longest;
    d.limit = chosen.limit;
    if (!options.quiet) {
      std::printf(
          "design: level %3d  %-5s %3d  target %5d  casual wins %3d/%zu (wanted %.2f)  expert wins %3d, "
          "three-star %3d%s\n",
          level, d.timed ? "time" : "moves", d.limit, chosen.target, chosen.casual.wins, attempts.casual.size(),
          d.wanted, chosen.expert.wins, chosen.expert.three, fits ? "" : "  (no limit of the range fits)");
    }
    // Overwrites the first version with the chosen limit and target. The check in main loads this
    // file, so it has to be written before that check starts.
    if (!writeText(folder + "/Level_" + std::to_string(level) + ".json",
                   levelJson(d, design.shapes.at(d.shape), chosen.target, options.attempt.secondsPerMove))) {
      return false;
    }
  }
  return true;
}

// sysconf gives -1 when the number of cores is not known; one worker is used then.
int defaultJobs() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace

// Ends with status 2 for a bad command line or design table, and 1 when playing, loading a level
// or writing an output fails. A level outside its band is only named in the closing line and does
// not change the status.
int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) return 2;
  if (options.jobs == 0) options.jobs = defaultJobs();
  // The model logs every piece and chain it lets go of; none of that is wanted here.
  engine::setLogSink([](const std::string&) {});
  // Set before any worker is forked, so that each one inherits it.
  engine::FileUtils::setAssetRoot(options.assets);

  Design design;
  std::string error;
  // Without --design the table stays empty, and the lookups further down find no entry.
  if (!options.design.empty() && !parseDesign(options.design, design, error)) {
    std::fprintf(stderr, "levelcheck: %s\n", error.c_str());
    return 2;
  }
  std::vector<int> levels;
  for (int level = options.first; level <= options.last; ++level) {
    // Found out before any file is written: writeLevels looks levels up with at(), which throws
    // for one the table does not have.
    if (options.writeLevels && !design.levels.count(level)) {
      std::fprintf(stderr, "levelcheck: level %d is not in %s\n", level, options.design.c_str());
      return 2;
    }
    levels.push_back(level);
  }

  // The time reported includes the attempts played to set the targets, not just the check itself.
  const auto start = std::chrono::steady_clock::now();
  if (options.writeLevels && !writeLevels(design, levels, options)) return 1;

  std::map<int, LevelResults> results;
  // Here attempts may stop at a win, since limit and target are now the ones in the level files.
  if (!playAll(levels, options, true, results)) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::vector<LevelSummary> summaries;
  bool allLoaded = true;
  for (int level : levels) {
    LevelSummary summary = summarise(level, levelFile(level), results[level].casual, results[level].expert);
    // A level the table lacks keeps the defaults of DesignNote: empty shape and role, and a wanted
    // rate of -1.
    auto found = design.levels.find(level);
    if (found != design.levels.end()) {
      summary.design.shape = found->second.shape;
      summary.design.role = found->second.role;
      summary.design.wanted = found->second.wanted;
    }
    allLoaded = allLoaded && summary.error.empty();
    summaries.push_back(std::move(summary));
  }

  if (!options.quiet) std::fputs(formatTable(summaries).c_str(), stdout);
  std::string off;
  // Each number brings its own leading space, so levels 3 and 17 are printed as "off: 3 17".
  for (const LevelSummary& summary : summaries) {
    if (!summary.sound()) off += " " + std::to_string(summary.level);
  }
  std::printf("levelcheck: %zu level(s), %d attempts each by each player, %.1f s with %d worker(s); %s\n",
              levels.size(), options.attempts, seconds, options.jobs,
              off.empty() ? "every level suits its band" : ("off:" + off).c_str());

  // From here on a failure is remembered but stops nothing. The write stands to the left of "&&
  // ok", so the files asked for are still attempted after an earlier one failed.
  bool ok = allLoaded;
  if (!options.csv.empty()) ok = writeText(options.csv, formatCsv(summaries)) && ok;
  std::string plotLink = options.plotLink;
  if (!options.plot.empty()) {
    // The plot comes before the Markdown report because a successful one supplies the link when
    // --plot-link is not given: "out/rates.png" is linked as "rates.png". If drawing fails, the
    // link stays as the user gave it, possibly empty.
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
    info.lastStepWins = options.attempt.lastStepWins;
    info.plotFile = plotLink;
    ok = writeText(options.markdown, formatMarkdown(summaries, info)) && ok;
  }
  return ok ? 0 : 1;
}
