// Building a screen, headless with the software renderer at 1080x1920: createScene, the
// director taking it, its first update and its first frame drawn, as the loop does when the
// game changes screen. For the six menu screens and the play scene, twice each:
//   warm  the screen's images already in the texture cache (a screen visited before)
//   cold  every image nothing else holds dropped from the cache before each build (a first
//         visit); the texture sheet stays, as the game loads it once at start
// Goal: under 30 ms warm. Run with repetitions; the medians are the figures to read.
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
#include <vector>

#include "AchievementsScene.h"
#include "AppDelegate.h"
#include "GameScene.h"
#include "LaunchScene.h"
#include "LoginScene.h"
#include "MainMenuScene.h"
#include "PlayerStats.h"
#include "SettingsScene.h"
#include "WorldMapScene.h"
#include "Worlds.h"
#include "engine/Audio.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Log.h"
#include "engine/Random.h"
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

struct Screen {
  const char* name;
  SceneFactory factory;
};

std::vector<Screen> screens() {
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
  for (const Screen& screen : screens()) {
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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
