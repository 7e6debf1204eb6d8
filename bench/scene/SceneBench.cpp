// The play scene, headless with the software renderer at 1080x1920.
//   one frame at rest                                   goal < 4 ms
//   the same frame with the board's and the needle's pictures off (every image drawn one by
//   one, as before they were kept), for comparison in the same run
//   one frame while turns resolve                       goal < 8 ms
// The autoplay bot's 200 moves, drawn, are in AutoplayBench.cpp; idle CPU in a real window is
// measured by idle_cpu.sh beside this file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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
#include "engine/ImageWork.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/SettingsStore.h"

namespace {

struct PlaySession {
  engine::HeadlessBackend backend;
  std::string directory;
  GameScene* game = nullptr;
  double firstFrameMs = 0, firstFrameDecodes = 0;  // the untimed first frame

  explicit PlaySession(int level, int width = 1080, int height = 1920) : backend(width, height) {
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
    // The scene's first frame decodes what it shows that the background decoder has not got
    // to yet and hands every image to the renderer: a quarter of a second that is start-up,
    // not a frame at rest, and that averaged into the timed frames swamps them.
    const engine::ImageWork before = engine::imageWork();
    const auto start = std::chrono::steady_clock::now();
    backend.drawFrame();
    firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    firstFrameDecodes = double(engine::imageWork().decodes - before.decodes);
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

// Frames at rest. Besides the time: the images decoded and handed to the renderer per frame,
// none once the first frame has drawn (a texture remade or decoded again each frame shows
// here), and what the first frame cost.
void timeFramesAtRest(benchmark::State& state, PlaySession& session) {
  const engine::ImageWork before = engine::imageWork();
  for (auto _ : state) session.frame();
  const engine::ImageWork after = engine::imageWork();
  const double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["decodes/frame"] = double(after.decodes - before.decodes) / frames;
  state.counters["uploads/frame"] = double(after.uploads - before.uploads) / frames;
  state.counters["firstFrameMs"] = session.firstFrameMs;
  state.counters["firstFrameDecodes"] = session.firstFrameDecodes;
}

void BM_PlaySceneFrameAtRest(benchmark::State& state) {
  PlaySession session(1);
  timeFramesAtRest(state, session);
}
BENCHMARK(BM_PlaySceneFrameAtRest)->Unit(benchmark::kMillisecond);

void BM_PlaySceneFrameAtRestImageByImage(benchmark::State& state) {
  PlaySession session(1);
  session.game->getBoardPicture()->setBaking(false);
  session.game->getNeedlePicture()->setBaking(false);
  timeFramesAtRest(state, session);
}
BENCHMARK(BM_PlaySceneFrameAtRestImageByImage)->Unit(benchmark::kMillisecond);

// Frames of the hint's pulse on the board at rest, at 1080x1920 and at the 540x960 window the
// idle-CPU scripts use: each frame steps the game by one step of the pulse, so every frame draws
// the swollen pair again. With the node visits, the parts and the pixels they cover per frame.
void BM_PlaySceneHintFrame(benchmark::State& state) {
  const int width = int(state.range(0));
  PlaySession session(1, width, width * 16 / 9);
  session.backend.advance(GameScene::hintDelaySeconds + 1);
  session.backend.drawFrame();
  if (session.game->getHintedPieces().empty()) {
    state.SkipWithError("no hint showed");
    return;
  }
  const int steps = int(std::lround(GameScene::hintPulseInterval * 60));
  const engine::Director& director = engine::Director::shared();
  const auto before = director.getRedrawCounts();
  double pixels = 0;
  for (auto _ : state) {
    session.backend.stepFrames(steps);
    session.backend.drawFrame();
    for (const engine::Rect& part : director.getLastRedrawn()) pixels += double(part.size.width) * part.size.height;
  }
  const auto after = director.getRedrawCounts();
  const double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["drawn/frame"] = double(after.frames - before.frames) / frames;
  state.counters["whole/frame"] = double(after.whole - before.whole) / frames;
  state.counters["visits/frame"] = double(after.nodeVisits - before.nodeVisits) / frames;
  state.counters["pixels/frame"] = pixels / frames;
}
BENCHMARK(BM_PlaySceneHintFrame)->Arg(1080)->Arg(540)->Unit(benchmark::kMicrosecond);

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
