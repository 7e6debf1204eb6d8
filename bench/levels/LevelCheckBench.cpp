// The level checker's speed goal: all 108 levels at 200 attempts each by all three players in under
// 25 s on two cores (run it pinned: taskset -c 0,1 bench_levelcheck). BM_WholeSet measures
// exactly that with two worker processes, and its cpuCores counter how many cores they kept
// busy; BM_Attempt shows where the time goes, one expert attempt at a time.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Attempt.h"
#include "Runner.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SettingsStore.h"

namespace {

std::string levelFile(int level) { return "Levels/Level_" + std::to_string(level) + ".json"; }

void useCheckerSetup() {
  engine::setLogSink([](const std::string&) {});
  engine::FileUtils::setAssetRoot(NIBBLEBOX_SOURCE_RESOURCES);
}

// One attempt played to the end of its limit (no early win), on a full board, a timed level and
// a narrow board of world 3.
void BM_Attempt(benchmark::State& state) {
  useCheckerSetup();
  char pattern[] = "/tmp/levelcheck-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  engine::SettingsStore::closeShared();
  engine::FileUtils::setWritableDirectory(folder);
  levelcheck::AttemptOptions options;
  options.stopAtWin = false;
  const int level = static_cast<int>(state.range(0));
  std::uint64_t seed = 1;
  long moves = 0;
  for (auto _ : state) {
    const levelcheck::AttemptResult result = levelcheck::playAttempt(levelFile(level), seed++, options);
    moves += result.moves;
    benchmark::DoNotOptimize(result.score);
  }
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kIsRate);
  engine::SettingsStore::closeShared();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Attempt)->Arg(1)->Arg(5)->Arg(87)->Unit(benchmark::kMillisecond);

// Processor time of the workers that have ended, user and system.
double childrenSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The whole check as make levels runs it, all three players, on two worker processes.
void BM_WholeSet(benchmark::State& state) {
  useCheckerSetup();
  std::vector<levelcheck::Job> jobs;
  for (int player = 0; player < levelcheck::numberOfPlayers; ++player) {
    for (int level = 1; level <= 108; ++level) {
      for (int attempt = 0; attempt < 200; ++attempt) jobs.push_back(levelcheck::Job{level, attempt, player});
    }
  }
  const levelcheck::AttemptOptions options[levelcheck::numberOfPlayers] = {
      levelcheck::checkOptions(levelcheck::Player::Casual), levelcheck::checkOptions(levelcheck::Player::Middle),
      levelcheck::checkOptions(levelcheck::Player::Expert)};
  const levelcheck::JobFunction play = [&options](const levelcheck::Job& job) {
    return levelcheck::playAttempt(levelFile(job.level), levelcheck::attemptSeed(1, job.level, job.attempt),
                                   options[job.player])
        .serialise();
  };
  double busySeconds = 0, wallSeconds = 0;
  for (auto _ : state) {
    std::vector<std::string> lines;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const double before = childrenSeconds();
    if (!levelcheck::runJobs(jobs, 2, play, lines, error)) state.SkipWithError(error.c_str());
    busySeconds += childrenSeconds() - before;
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(lines.data());
  }
  state.counters["cpuCores"] = wallSeconds > 0 ? busySeconds / wallSeconds : 0;
}
BENCHMARK(BM_WholeSet)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
