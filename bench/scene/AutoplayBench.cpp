// The autoplay bot on level 1 (seed 7, going on through the end and mission panels), headless at
// 1080x1920, two ways:
//   Undrawn: the program itself, `nibblebox --headless --autoplay 200`. A headless run draws only
//     when a picture is asked for, so this times the game's updates over 200 moves and no frame:
//     wall time, and peak resident size without a single picture drawn.
//   Drawn: the same bot and the program's own loop in a child process, with every frame the loop
//     asks for drawn by the software renderer, as a window draws it. Drawing makes a move cost
//     frames of about the play frame's time each, so it plays 10 moves: wall time, the time of a
//     drawn frame (goal < 8 ms, as the play frame) and peak resident size (goal < 150 MB).
// Each run is a process of its own, so its peak size is its own.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "AppDelegate.h"
#include "Autoplay.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Random.h"

namespace {

// The headless back end drawing each frame the loop renders, and timing the drawing.
class DrawingBackend : public engine::HeadlessBackend {
 public:
  using HeadlessBackend::HeadlessBackend;
  void renderFrame() override {
    const auto start = std::chrono::steady_clock::now();
    drawFrame();
    drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++drawn;
  }
  long drawn = 0;
  double drawSeconds = 0;
};

struct RunReport {
  long drawn = 0;
  double drawSeconds = 0;
  int moves = 0;
  int code = 0;
};

// The run itself, in the child: what the program does for --headless --seed 7 --level 1
// --autoplay MOVES --attempts 1000, drawn.
RunReport playDrawn(const std::string& dataDirectory, int moves) {
  engine::setLogSink([](const std::string&) {});
  engine::FileUtils::setAssetRoot(NIBBLEBOX_BUILT_ASSETS);
  engine::FileUtils::setWritableDirectory(dataDirectory);
  engine::Random::shared().seed(7);
  DrawingBackend backend(1080, 1920);
  RunReport report;
  if (!backend.open({})) {
    report.code = 1;
    return report;
  }
  StartOptions start;
  start.level = 1;
  start.alerts = false;
  AppDelegate game(start);
  Autoplay bot(moves, 1000);
  bot.start();
  report.code = engine::runApplication(backend, game, {});
  if (bot.failed()) report.code = 1;
  report.drawn = backend.drawn;
  report.drawSeconds = backend.drawSeconds;
  report.moves = bot.movesMade();
  return report;
}

void BM_AutoplayOnLevel1Drawn(benchmark::State& state) {
  char pattern[] = "/tmp/nibblebox-bench-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  long maxResidentKb = 0, drawn = 0, moves = 0;
  double drawSeconds = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(directory + "/data");
    std::filesystem::create_directories(directory + "/data");
    int results[2];
    if (pipe(results) != 0) {
      state.SkipWithError("cannot make a pipe");
      break;
    }
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      close(results[0]);
      const RunReport report = playDrawn(directory + "/data", static_cast<int>(state.range(0)));
      const bool written = write(results[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
      _exit(written ? report.code : 3);
    }
    close(results[1]);
    RunReport report;
    const bool read = child > 0 && ::read(results[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(results[0]);
    int status = 0;
    rusage usage{};
    if (child > 0) wait4(child, &status, 0, &usage);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the autoplay run failed");
      break;
    }
    maxResidentKb = std::max(maxResidentKb, usage.ru_maxrss);
    drawn += report.drawn;
    drawSeconds += report.drawSeconds;
    moves += report.moves;
  }
  const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["peakRSS_MB"] = double(maxResidentKb) / 1024.0;
  state.counters["moves"] = double(moves) / runs;
  state.counters["framesDrawn"] = double(drawn) / runs;
  state.counters["msPerDrawnFrame"] = drawn ? 1000.0 * drawSeconds / double(drawn) : 0;
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_AutoplayOnLevel1Drawn)
    ->Arg(10)
    ->ArgName("moves")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Autoplay200OnLevel1Undrawn(benchmark::State& state) {
  char pattern[] = "/tmp/nibblebox-bench-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  long maxResidentKb = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(directory + "/data");
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      if (!std::freopen("/dev/null", "w", stderr) || !std::freopen("/dev/null", "w", stdout)) _exit(126);
      const std::string data = directory + "/data";
      execl(NIBBLEBOX_PROGRAM, NIBBLEBOX_PROGRAM, "--headless", "--seed", "7", "--level", "1", "--autoplay", "200",
            "--attempts", "1000", "--data-dir", data.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("nibblebox failed");
    maxResidentKb = std::max(maxResidentKb, usage.ru_maxrss);
  }
  state.SetLabel("no frame drawn");
  state.counters["peakRSS_MB"] = double(maxResidentKb) / 1024.0;
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_Autoplay200OnLevel1Undrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
