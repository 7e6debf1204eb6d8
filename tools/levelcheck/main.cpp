// levelcheck: plays the game's levels many times on the board model with a bot and reports how
// winnable each one is. With --design and --write-levels it also writes the level files, each
// target score set from the measured scores.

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

struct Options {
  std::string assets = "Resources";
  int first = 1;
  int last = 108;
  int attempts = 200;
  unsigned long long seed = 1;
  int jobs = 0;  // 0: one per core
  AttemptOptions attempt;
  std::string design;
  bool writeLevels = false;
  int minimumTarget = 100;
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
      "  --seconds-per-move S   clock time a move takes in a timed level (default 2.5, at least 1)\n"
      "  --last-step-loses      targets met on the step that uses up the limit lose\n"
      "  --collect-bonus N      what a collectable run is worth to the bot (default 400)\n"
      "  --design FILE          the design table (shape names, roles and wanted rates in the report)\n"
      "  --write-levels         with --design: write ASSETS/Levels/Level_N.json, targets from the scores\n"
      "  --minimum-target N     lowest target --write-levels sets (default 100)\n"
      "  --three-star-wins N    three-star wins --write-levels looks for in a limit range (default 2)\n"
      "  --csv FILE             write the table as CSV\n"
      "  --markdown FILE        write the report as Markdown\n"
      "  --plot FILE            draw win rate and median score as PNG (needs gnuplot)\n"
      "  --plot-link TEXT       how the Markdown report links the plot (default: the plot's file name)\n"
      "  --quiet                no table on standard output");
}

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

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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
  if (options.writeLevels && options.design.empty()) {
    std::fprintf(stderr, "levelcheck: --write-levels needs --design\n");
    return false;
  }
  return true;
}

std::string levelFile(int level) { return "Levels/Level_" + std::to_string(level) + ".json"; }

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

// Plays every attempt of the levels; results[level] in attempt order.
bool playAll(const std::vector<int>& levels, const Options& options, const AttemptOptions& attemptOptions,
             std::map<int, std::vector<AttemptResult>>& results) {
  std::vector<Job> jobs;
  for (int level : levels) {
    for (int attempt = 0; attempt < options.attempts; ++attempt) jobs.push_back(Job{level, attempt});
  }
  std::vector<std::string> lines;
  std::string error;
  const JobFunction play = [&](const Job& job) {
    return playAttempt(levelFile(job.level), attemptSeed(options.seed, job.level, job.attempt), attemptOptions)
        .serialise();
  };
  if (!runJobs(jobs, options.jobs, play, lines, error)) {
    std::fprintf(stderr, "levelcheck: %s\n", error.c_str());
    return false;
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    AttemptResult result;
    if (!AttemptResult::parse(lines[i], result)) {
      std::fprintf(stderr, "levelcheck: a worker's result for level %d could not be read\n", jobs[i].level);
      return false;
    }
    results[jobs[i].level].push_back(std::move(result));
  }
  return true;
}

// Points a move below which a target score hardly asks anything of the player.
constexpr double meaningfulPointsPerMove = 20;

// Writes the level files of the design. Attempts are played to the end of the longest limit of
// each level's range; since the bot looks neither at the limit nor at the target score, the same
// attempts tell how every limit of the range and every target would play out.
bool writeLevels(const Design& design, const std::vector<int>& levels, const Options& options) {
  const std::string folder = options.assets + "/Levels";
  std::filesystem::create_directories(folder);
  std::vector<int> measured;
  for (int level : levels) {
    const LevelDesign& d = design.levels.at(level);
    const int target = d.fixedTarget >= 0 ? d.fixedTarget : 0;
    if (!writeText(folder + "/Level_" + std::to_string(level) + ".json",
                   levelJson(d, design.shapes.at(d.shape), target, options.attempt.secondsPerMove))) {
      return false;
    }
    if (d.fixedTarget < 0 || d.shortestLimit < d.limit) measured.push_back(level);
  }
  AttemptOptions full = options.attempt;
  full.stopAtWin = false;
  std::map<int, std::vector<AttemptResult>> results;
  if (!measured.empty() && !playAll(measured, options, full, results)) return false;
  for (int level : measured) {
    LevelDesign d = design.levels.at(level);
    const std::vector<AttemptResult>& attempts = results[level];
    const int step = d.timed ? 5 : 1;
    // The longest limit with enough three-star wins and a score goal that still means something
    // (at least meaningfulPointsPerMove a move); failing that the longest with enough three-star
    // wins; failing that the one with the most.
    struct Choice {
      int limit = 0, target = 0, three = -1, wins = 0;
    };
    Choice meaningful, enough, most;
    for (int limit = d.limit; limit >= d.shortestLimit; limit -= step) {
      Limits limits;
      limits.timed = d.timed;
      limits.limit = limit;
      limits.secondsPerMove = options.attempt.secondsPerMove;
      limits.lastStepWins = options.attempt.lastStepWins;
      Choice here;
      here.limit = limit;
      here.target = d.fixedTarget >= 0 ? d.fixedTarget
                                       : targetForWinRate(attempts, limits, d.collectableTarget, d.wanted,
                                                          options.minimumTarget);
      here.three = 0;
      for (const AttemptResult& attempt : attempts) {
        const int stars = starsWith(attempt, limits, here.target, d.collectableTarget);
        here.wins += stars > 0;
        here.three += stars == 3;
      }
      const double moves = d.timed ? limit / options.attempt.secondsPerMove : limit;
      if (here.three > most.three) most = here;
      if (here.three >= options.minimumThreeStars && enough.three < 0) enough = here;
      if (here.three >= options.minimumThreeStars && here.target >= meaningfulPointsPerMove * moves) {
        meaningful = here;
        break;
      }
    }
    const Choice& chosen = meaningful.three >= 0 ? meaningful : enough.three >= 0 ? enough : most;
    const int bestLimit = chosen.limit, bestTarget = chosen.target, bestThree = chosen.three,
              bestWins = chosen.wins;
    d.limit = bestLimit;
    if (!options.quiet) {
      std::printf("design: level %3d  %-5s %3d  target %5d  wins %3d/%zu (wanted %.2f)  three-star wins %d\n",
                  level, d.timed ? "time" : "moves", d.limit, bestTarget, bestWins, attempts.size(), d.wanted,
                  bestThree);
    }
    if (!writeText(folder + "/Level_" + std::to_string(level) + ".json",
                   levelJson(d, design.shapes.at(d.shape), bestTarget, options.attempt.secondsPerMove))) {
      return false;
    }
  }
  return true;
}

int defaultJobs() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) return 2;
  if (options.jobs == 0) options.jobs = defaultJobs();
  // The model logs every piece and chain it lets go of; none of that is wanted here.
  engine::setLogSink([](const std::string&) {});
  engine::FileUtils::setAssetRoot(options.assets);

  Design design;
  std::string error;
  if (!options.design.empty() && !parseDesign(options.design, design, error)) {
    std::fprintf(stderr, "levelcheck: %s\n", error.c_str());
    return 2;
  }
  std::vector<int> levels;
  for (int level = options.first; level <= options.last; ++level) {
    if (options.writeLevels && !design.levels.count(level)) {
      std::fprintf(stderr, "levelcheck: level %d is not in %s\n", level, options.design.c_str());
      return 2;
    }
    levels.push_back(level);
  }

  const auto start = std::chrono::steady_clock::now();
  if (options.writeLevels && !writeLevels(design, levels, options)) return 1;

  std::map<int, std::vector<AttemptResult>> results;
  if (!playAll(levels, options, options.attempt, results)) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::vector<LevelSummary> summaries;
  bool allLoaded = true;
  for (int level : levels) {
    LevelSummary summary = summarise(level, levelFile(level), results[level]);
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
  std::printf("levelcheck: %zu level(s), %d attempts each, %.1f s with %d worker(s)\n", levels.size(),
              options.attempts, seconds, options.jobs);

  bool ok = allLoaded;
  if (!options.csv.empty()) ok = writeText(options.csv, formatCsv(summaries)) && ok;
  std::string plotLink = options.plotLink;
  if (!options.plot.empty()) {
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
    info.lastStepWins = options.attempt.lastStepWins;
    info.plotFile = plotLink;
    ok = writeText(options.markdown, formatMarkdown(summaries, info)) && ok;
  }
  return ok ? 0 : 1;
}
