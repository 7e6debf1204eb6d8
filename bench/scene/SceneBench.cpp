// The play scene, headless with the software renderer at 1080x1920.
//   one frame at rest                                   goal < 4 ms
//   the same frame with the board's and the needle's pictures off (every image drawn one by
//   one, as before they were kept), for comparison in the same run
//   one frame while turns resolve                       goal < 8 ms
// The autoplay bot's 200 moves, drawn, are in AutoplayBench.cpp; idle CPU in a real window is
// measured by idle_cpu.sh beside this file.

#include <benchmark/benchmark.h>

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

void BM_PlaySceneFrameAtRestImageByImage(benchmark::State& state) {
  PlaySession session(1);
  session.game->getBoardPicture()->setBaking(false);
  session.game->getNeedlePicture()->setBaking(false);
  for (auto _ : state) session.frame();
}
BENCHMARK(BM_PlaySceneFrameAtRestImageByImage)->Unit(benchmark::kMillisecond);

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

}  // namespace

BENCHMARK_MAIN();
