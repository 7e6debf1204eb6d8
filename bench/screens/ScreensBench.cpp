// Building a screen, headless with the software renderer at 1080x1920: createScene, the
// director taking it, its first update and its first frame drawn, as the loop does when the
// game changes screen. For the six menu screens and the play scene, twice each:
//   warm  the screen's images already in the texture cache (a screen visited before)
//   cold  every image nothing else holds dropped from the cache before each build (a first
//         visit); the texture sheet stays, as the game loads it once at start
// Goal: under 30 ms warm. Run with repetitions; the medians are the figures to read.
// And the play scene opened as the player opens it: the main menu, its fade to the map of
// world 1 (which drops the images nothing shows), the mission panel of level 1 up for a while,
// its OK and the fade to the play scene, every frame drawn at 60 Hz by a window's back end (SDL's
// dummy video driver unless SDL_VIDEODRIVER says otherwise, 1080x1920, software renderer), so
// images decoded in the background go to the renderer between frames as in the game. What the
// main thread spends on the opening is the OK's frame (the play scene is built there) and the
// first frame that shows the play scene. Goal: under 100 ms.
// The time to the first frame in a real window and idle CPU on the menus are measured by the
// scripts beside this file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AchievementsScene.h"
#include "AppDelegate.h"
#include "GameHelper.h"
#include "GameScene.h"
#include "LaunchScene.h"
#include "LoginScene.h"
#include "MainMenuScene.h"
#include "PlayerStats.h"
#include "ScreenKit.h"
#include "SettingsScene.h"
#include "WorldMapScene.h"
#include "Worlds.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/SdlBackend.h"
#include "engine/SettingsStore.h"
#include "engine/Texture.h"

namespace {

using SceneFactory = std::function<std::shared_ptr<engine::Scene>()>;

// The game started as the program starts it (store, defaults, texture sheet), on a private
// data directory, with no scene left running.
struct StartedGame {
  engine::HeadlessBackend backend{1080, 1920};
  std::string directory;

  StartedGame() {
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
    // Started on level 1 so that nothing waits on a timer; the scene is dropped at once.
    AppDelegate app(1, false);
    app.applicationDidFinishLaunching();
    dropScenes();
  }
  ~StartedGame() {
    dropScenes();
    engine::Audio::install(nullptr);
    engine::setCurrentBackend(nullptr);
    engine::SettingsStore::closeShared();
    std::filesystem::remove_all(directory);
  }
  static void dropScenes() {
    engine::Director::shared().reset();
    engine::drainReleasePool();
  }
  // Seconds from createScene to the first frame drawn.
  double build(const SceneFactory& factory) {
    const auto start = std::chrono::steady_clock::now();
    engine::Director::shared().runWithScene(factory());
    backend.stepFrames(1);
    backend.drawFrame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

enum class Cache { Warm, Cold };

void buildScreen(benchmark::State& state, const SceneFactory& factory, Cache cache) {
  StartedGame game;
  engine::TextureCache& textures = engine::TextureCache::shared();
  // The first build fills the cache for the warm runs; the cold runs empty it each time.
  game.build(factory);
  StartedGame::dropScenes();
  double loaded = 0;
  for (auto _ : state) {
    if (cache == Cache::Cold) textures.removeUnusedTextures();
    const std::size_t before = textures.size();
    state.SetIterationTime(game.build(factory));
    loaded += double(textures.size() - before);
    StartedGame::dropScenes();
  }
  // Images decoded per build: 0 when warm, the screen's own images when cold.
  state.counters["texturesLoaded"] = benchmark::Counter(loaded, benchmark::Counter::kAvgIterations);
}

// The clock and touches of the headless back end, frames drawn in a window.
struct PacedGame : StartedGame {
  engine::SdlBackend window;
  bool opened = window.open({"Nibblebox", 1080, 1920, false});
};

// One frame of the window's loop: update, draw and present (then the uploads of what was
// decoded meanwhile), and the rest of the 60th of a second waited out, so that the image
// worker has the time it has in a window. Returns the seconds worked.
double paceFrame(PacedGame& game) {
  const auto start = std::chrono::steady_clock::now();
  game.backend.stepFrames(1);
  game.window.renderFrame();
  const auto worked = std::chrono::steady_clock::now() - start;
  const auto frame = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(engine::HeadlessBackend::frameTime));
  if (worked < frame) std::this_thread::sleep_for(frame - worked);
  return std::chrono::duration<double>(worked).count();
}

engine::Node* runningNode(const std::string& name) {
  engine::Scene* scene = engine::Director::shared().getRunningScene();
  engine::Node* canvas = scene ? scene->getChildByName("Canvas") : nullptr;
  return canvas ? GameHelper::findNodeQuietly(canvas, name) : nullptr;
}

void paceSeconds(PacedGame& game, double seconds) {
  for (int i = 0; i < int(seconds / engine::HeadlessBackend::frameTime + 0.5); ++i) paceFrame(game);
}

// The menu, the map, the mission panel up for `state.range(0)` ms, then its OK: the time of
// the OK's frame plus that of the first frame of the play scene.
void openPlayFromMissionPanel(benchmark::State& state) {
  PacedGame game;
  if (!game.opened) {
    state.SkipWithError("no window could be opened");
    return;
  }
  const double panelSeconds = double(state.range(0)) / 1000;
  double building = 0, firstFrames = 0, darkHalf = 0, loaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    StartedGame::dropScenes();
    engine::Director::shared().runWithScene(MainMenuScene::createScene());
    paceFrame(game);
    Worlds::Number = 1;
    engine::Director::shared().replaceScene(WorldMapScene::createScene(), screens::fadeSeconds);
    paceSeconds(game, 0.5);
    auto* map = dynamic_cast<WorldMapScene*>(runningNode(WorldMapScene::layerName));
    if (!map) {
      state.SkipWithError("the world map did not open");
      break;
    }
    map->showPopup(1);
    paceSeconds(game, panelSeconds);
    engine::Node* ok = runningNode("buttonMissionOK");
    if (!ok) {
      state.SkipWithError("the mission panel has no OK");
      break;
    }
    const engine::Size okSize = ok->getContentSize();
    const engine::Vec2 at = ok->convertToWorldSpace({okSize.width / 2, okSize.height / 2});
    game.backend.touchDown(0, at);
    paceFrame(game);
    const std::size_t before = engine::TextureCache::shared().size();
    state.ResumeTiming();

    // The OK's frame: the finger lifts, the play scene is built, the fade begins.
    const auto start = std::chrono::steady_clock::now();
    game.backend.touchUp(0, at);
    const double lifted = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double okFrame = lifted + paceFrame(game);
    double first = 0;
    // The fade's dark half, the map still drawn, then the first frame of the play scene.
    for (int i = 0; i < 60 && first == 0; ++i) {
      const bool shown = runningNode("GameScene") != nullptr;
      const double worked = paceFrame(game);
      if (!shown && runningNode("GameScene")) first = worked;
      else darkHalf += worked;
    }
    if (first == 0) {
      state.SkipWithError("the play scene did not open");
      break;
    }
    state.SetIterationTime(okFrame + first);
    building += okFrame;
    firstFrames += first;
    loaded += double(engine::TextureCache::shared().size() - before);
  }
  state.counters["okFrame_ms"] = benchmark::Counter(building * 1000, benchmark::Counter::kAvgIterations);
  state.counters["firstFrame_ms"] = benchmark::Counter(firstFrames * 1000, benchmark::Counter::kAvgIterations);
  // The frames of the fade's dark half, all of them together: the map fading, and whatever
  // images reach the renderer between them.
  state.counters["darkHalf_ms"] = benchmark::Counter(darkHalf * 1000, benchmark::Counter::kAvgIterations);
  // Images the OK had to ask for: those the panel's time did not bring.
  state.counters["texturesLoaded"] = benchmark::Counter(loaded, benchmark::Counter::kAvgIterations);
}

struct Screen {
  const char* name;
  SceneFactory factory;
};

std::vector<Screen> allScreens() {
  return {
      {"launch", [] { return LaunchScene::createScene(); }},
      {"login", [] { return LoginScene::createScene(); }},
      {"main-menu", [] { return MainMenuScene::createScene(); }},
      {"world-map", [] {
         // The map of world 1, as the main menu's first card opens it.
         Worlds::Number = 1;
         return WorldMapScene::createScene();
       }},
      {"achievements", [] { return AchievementsScene::createScene(); }},
      {"settings", [] { return SettingsScene::createScene(); }},
      {"play", [] {
         // As the mission panel's OK starts level 1: the kind to collect drawn first.
         PlayerStats::saveCurrentLevel(1);
         PlayerStats::saveCurrentCollectableType();
         return GameScene::createScene(1);
       }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // The opening's window needs no display unless one is asked for.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  for (const Screen& screen : allScreens()) {
    for (const Cache cache : {Cache::Warm, Cache::Cold}) {
      const std::string name =
          std::string("BM_BuildScreen/") + screen.name + (cache == Cache::Warm ? "/warm" : "/cold");
      benchmark::RegisterBenchmark(name.c_str(), buildScreen, screen.factory, cache)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(10)
          ->Repetitions(7)
          ->ReportAggregatesOnly(true);
    }
  }
  // Tapped as soon as the panel is in, and after a second spent reading it.
  benchmark::RegisterBenchmark("BM_OpenPlayFromMissionPanel", openPlayFromMissionPanel)
      ->Arg(300)
      ->Arg(1300)
      ->ArgName("panelMs")
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
