// The board model and the progress store on a full 9x9 board.
//   a model turn        goal < 50 us
//   a store getter      goal < 5 us
//   setupDefaultValues  goal < 50 ms (it runs at start-up on a fresh install)

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "Level.h"
#include "PlayerStats.h"
#include "Turn.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/SettingsStore.h"

namespace {

// A private asset root with a full board, a private writable directory, and a silent log
// (the model logs every piece it lets go).
struct Sandbox {
  std::string directory;
  Sandbox() {
    char pattern[] = "/tmp/nibblebox-bench-XXXXXX";
    directory = mkdtemp(pattern);
    std::filesystem::create_directories(directory + "/Levels");
    std::string row = "[1,1,1,1,1,1,1,1,1]";
    std::string tiles = "[" + row;
    for (int r = 1; r < 9; ++r) tiles += "," + row;
    tiles += "]";
    std::ofstream(directory + "/Levels/Level_full.json")
        << "{\"tiles\":" << tiles << ",\"targetScore\":1000,\"moves\":20,\"time\":0,\"isTimed\":0}";
    engine::setLogSink([](const std::string&) {});
    engine::FileUtils::setAssetRoot(directory);
    engine::FileUtils::setWritableDirectory(directory);
    engine::Random::shared().seed(1);
  }
  ~Sandbox() {
    engine::SettingsStore::closeShared();
    std::filesystem::remove_all(directory);
  }
};

struct FullBoard {
  std::shared_ptr<Level::CookieGrid> cookies = std::make_shared<Level::CookieGrid>(9, 9);
  std::shared_ptr<Level::TileGrid> tiles = std::make_shared<Level::TileGrid>(9, 9);
  Level level{cookies, tiles, "Levels/Level_full.json"};
};

void BM_DetectPossibleSwap(benchmark::State& state) {
  FullBoard board;
  board.level.shuffle();
  for (auto _ : state) {
    board.level.detectPossibleSwap();
    benchmark::DoNotOptimize(board.level.getPossibleSwaps().size());
  }
}
BENCHMARK(BM_DetectPossibleSwap)->Unit(benchmark::kMicrosecond);

void BM_Shuffle(benchmark::State& state) {
  FullBoard board;
  for (auto _ : state) benchmark::DoNotOptimize(board.level.shuffle());
}
BENCHMARK(BM_Shuffle)->Unit(benchmark::kMicrosecond);

// The game's whole turn: swap, then removal, fall and refill until no chain is left, then the
// possible-swap search that ends it. A new shuffle between turns is not timed.
void BM_ModelTurn(benchmark::State& state) {
  FullBoard board;
  Level& level = board.level;
  long removals = 0;
  for (auto _ : state) {
    state.PauseTiming();
    level.shuffle();
    const Swap swap = level.getPossibleSwaps().front();
    state.ResumeTiming();

    removals += Turn::play(level, swap).removals;
  }
  state.counters["removals/turn"] = benchmark::Counter(double(removals), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ModelTurn)->Unit(benchmark::kMicrosecond);

void BM_SetupDefaultValuesOnAFreshStore(benchmark::State& state) {
  const std::string path = engine::FileUtils::writableDirectory() + "/" + engine::SettingsStore::fileName;
  for (auto _ : state) {
    state.PauseTiming();
    engine::SettingsStore::closeShared();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    engine::SettingsStore::shared();  // opening the file is not part of the defaults
    state.ResumeTiming();
    PlayerStats::setupDefaultValues(0, 1, 30, {}, {});
  }
}
BENCHMARK(BM_SetupDefaultValuesOnAFreshStore)->Unit(benchmark::kMillisecond);

void BM_PlayerStatsGetter(benchmark::State& state) {
  PlayerStats::setStarsAchieved(2, 17);
  for (auto _ : state) benchmark::DoNotOptimize(PlayerStats::getStarsAchievedForLevel(17));
}
BENCHMARK(BM_PlayerStatsGetter)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // Made and dropped inside main, while the store it closes still exists: as a static it
    // would be dropped after main returns, behind whatever statics went before it.
    Sandbox sandbox;
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}
