// The play scene, headless with the software renderer at 1080x1920.
//   one frame at rest, one frame while turns resolve   goal < 8 ms
//   --autoplay 200 on level 1: wall time and peak resident size (goal < 150 MB)
// Idle CPU in a real window is measured by idle_cpu.sh beside this file.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "AppDelegate.h"
#include "GameScene.h"
#include "PlayerStats.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/SettingsStore.h"

namespace {

struct PlaySession {
  engine::HeadlessBackend backend{1080, 1920};
  std::string directory;
  GameScene* game = nullptr;

  explicit PlaySession(int level) {
    char pattern[] = "/tmp/nibblebox-bench-XXXXXX";
    directory = mkdtemp(pattern);
    engine::setLogSink([](const std::string&) {});
    engine::FileUtils::setAssetRoot(NIBBLEBOX_BUILT_ASSETS);
    engine::FileUtils::setWritableDirectory(directory);
    engine::SettingsStore::closeShared();
    engine::Director::shared().reset();
    backend.open({});
    engine::setCurrentBackend(&backend);
    engine::Audio::install(&backend.recorder);
    engine::Random::shared().seed(5);
    AppDelegate app(level);
    app.applicationDidFinishLaunching();
    auto* canvas = engine::Director::shared().getRunningScene()->getChildByName("Canvas");
    game = dynamic_cast<GameScene*>(canvas->getChildByName("GameScene"));
    backend.advance(1.5);
  }
  ~PlaySession() {
    engine::Director::shared().reset();
    engine::drainReleasePool();
    engine::Audio::install(nullptr);
    engine::setCurrentBackend(nullptr);
    engine::SettingsStore::closeShared();
    std::filesystem::remove_all(directory);
  }
  // One frame as the loop runs it: update, then draw.
  void frame() {
    backend.stepFrames(1);
    backend.drawFrame();
  }
  // A swap of the model's possible swaps through touches, when the board takes input.
  bool swapIfIdle() {
    if (!game->acceptsBoardInput() || game->getLevel()->getPossibleSwaps().empty()) return false;
    const Swap& swap = game->getLevel()->getPossibleSwaps().front();
    auto* layer = game->getCookiesLayer();
    backend.touchDown(1, layer->convertToWorldSpace(game->pointForColumn(swap.cookieA->getCol(), swap.cookieA->getRow())));
    backend.touchMove(1, layer->convertToWorldSpace(game->pointForColumn(swap.cookieB->getCol(), swap.cookieB->getRow())));
    backend.touchUp(1, layer->convertToWorldSpace(game->pointForColumn(swap.cookieB->getCol(), swap.cookieB->getRow())));
    return true;
  }
};

void BM_PlaySceneFrameAtRest(benchmark::State& state) {
  PlaySession session(1);
  for (auto _ : state) session.frame();
}
BENCHMARK(BM_PlaySceneFrameAtRest)->Unit(benchmark::kMillisecond);

// Frames while turns play out: a new swap starts whenever input comes back, and a level that
// ends is started again (not timed). inTurn% is the share of frames that end with a turn still
// resolving, looked at after the frame: looked at before it, right after the benchmark's own
// swap, every board is busy and the share reads 100 whatever the frames show.
void BM_PlaySceneFrameDuringTurns(benchmark::State& state) {
  auto session = std::make_unique<PlaySession>(1);
  long inTurn = 0, frames = 0, turns = 0, levels = 1;
  for (auto _ : state) {
    if (session->game->getIsGameOver()) {
      state.PauseTiming();
      session.reset();
      session = std::make_unique<PlaySession>(1);
      ++levels;
      state.ResumeTiming();
    }
    turns += session->swapIfIdle();
    session->frame();
    ++frames;
    const GameScene& game = *session->game;
    if (!game.acceptsBoardInput() && !game.getIsPaused() && !game.getIsGameOver()) ++inTurn;
  }
  state.counters["inTurn%"] = frames ? 100.0 * double(inTurn) / double(frames) : 0;
  state.counters["turns"] = double(turns);
  state.counters["levels"] = double(levels);
}
BENCHMARK(BM_PlaySceneFrameDuringTurns)->Unit(benchmark::kMillisecond)->Iterations(600);

// The whole program: --autoplay 200 on level 1, headless, until the bot stops.
void BM_Autoplay200OnLevel1(benchmark::State& state) {
  char pattern[] = "/tmp/nibblebox-bench-XXXXXX";
  const std::string directory = mkdtemp(pattern);
  long maxResidentKb = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(directory + "/data");
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      freopen("/dev/null", "w", stderr);
      freopen("/dev/null", "w", stdout);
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
  state.counters["peakRSS_MB"] = double(maxResidentKb) / 1024.0;
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_Autoplay200OnLevel1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
