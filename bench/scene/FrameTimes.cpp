// Frame times of the game in a real window: the autoplay bot plays MOVES moves from the first
// level (seed 7, on through the end and mission panels into the next level), and each frame's
// work (input, update, drawing, showing) is timed by the loop. frame_times.sh runs it under Xvfb.
//   frame_times DATA-DIR [MOVES] [WIDTHxHEIGHT] [map]
// With `map` the game starts on the world map, where level 1's button and then the mission
// panel's OK are tapped as a player would, so the first level starts as it does in play.
// Prints the distribution of all frames (p50, p99, max, frames over 16.7 ms), the share of the
// window each frame drew again outside the level starts, the program's first frame, and the
// frames of each level's start: from the mission panel's OK to the fifth frame after the fade
// into the new board, and how those frames were drawn.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "Autoplay.h"
#include "ButtonLevel.h"
#include "GameHelper.h"
#include "GameScene.h"
#include "engine/Button.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/ImageWork.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Random.h"
#include "engine/SdlBackend.h"

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60;

struct Summary {
  double p50 = 0, p99 = 0, max = 0;
  long over = 0;
};

Summary summarise(std::vector<double> ms) {
  Summary s;
  if (ms.empty()) return s;
  s.over = long(std::count_if(ms.begin(), ms.end(), [](double t) { return t > kFrameBudgetMs; }));
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
  s.p50 = at(0.5);
  s.p99 = at(0.99);
  s.max = ms.back();
  return s;
}

void tap(engine::Node* node) {
  if (!node) return;
  const engine::Size size = node->getContentSize();
  const engine::Vec2 at = node->convertToWorldSpace({size.width / 2, size.height / 2});
  engine::Director::shared().touchBegan(7, at);
  engine::Director::shared().touchEnded(7, at);
}

ButtonLevel* levelButton(engine::Node* node, int level) {
  if (auto* button = dynamic_cast<ButtonLevel*>(node); button && button->getLevel() == level) return button;
  for (const auto& child : node->getChildren()) {
    if (ButtonLevel* found = levelButton(child.get(), level)) return found;
  }
  return nullptr;
}

// On the world map: level 1's button once the map has settled, then the mission panel's OK.
class MapPlayer {
 public:
  explicit MapPlayer(std::function<void()> onPlay) : playing(std::move(onPlay)) {
    driver = engine::Node::create();
    driver->schedule([this](float) { tick(); }, "map player");
  }

 private:
  void tick() {
    engine::Director& director = engine::Director::shared();
    engine::Scene* scene = director.getRunningScene();
    if (!scene || director.isInTransition()) return;
    if (GameHelper::findNodeQuietly(scene, "GameScene")) {
      driver->unschedule("map player");
      playing();
      return;
    }
    ++frames;
    if (frames == 90) {
      if (ButtonLevel* first = levelButton(scene, 1)) tap(first->getButton());
    }
    if (frames == 200) tap(GameHelper::findNodeQuietly(scene, "buttonMissionOK"));
  }
  std::function<void()> playing;
  std::shared_ptr<engine::Node> driver;
  int frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: frame_times DATA-DIR [MOVES] [WIDTHxHEIGHT] [map]\n");
    return 2;
  }
  const int moves = argc > 2 ? std::atoi(argv[2]) : 20;
  engine::WindowOptions window;
  window.width = 540;
  window.height = 960;
  if (argc > 3 && std::sscanf(argv[3], "%dx%d", &window.width, &window.height) != 2) {
    std::fprintf(stderr, "frame_times: %s is not WIDTHxHEIGHT\n", argv[3]);
    return 2;
  }
  engine::setLogSink([](const std::string&) {});
  engine::FileUtils::setAssetRoot(engine::SdlBackend::programFolder() + "/Resources");
  engine::FileUtils::setWritableDirectory(argv[1]);
  engine::Random::shared().seed(7);
  engine::SdlBackend backend;
  if (!backend.open(window)) {
    std::fprintf(stderr, "frame_times: no window\n");
    return 1;
  }
  const bool fromMap = argc > 4 && std::string(argv[4]) == "map";
  StartOptions start;
  start.alerts = false;
  if (fromMap) {
    start.screen = "world-map";
  } else {
    start.level = 1;
  }
  AppDelegate game(start);
  Autoplay bot(moves, 1000);
  std::unique_ptr<MapPlayer> player;
  if (fromMap)
    player = std::make_unique<MapPlayer>([&bot] { bot.start(); });
  else
    bot.start();

  std::vector<double> all, drawn;
  std::vector<double> shares;  // of the window drawn again, per frame drawn outside a level's start
  std::uint64_t framesSoFar = 0, wholeOutside = 0;
  std::vector<std::string> screens;  // each frame's running scene
  std::vector<std::vector<double>> starts;  // the frames of each level's start
  std::vector<std::string> startDrawing;    // how they were drawn: w whole, p in parts, - not at all
  std::vector<std::pair<std::uint64_t, std::uint64_t>> startWork;  // images decoded and uploaded meanwhile
  int afterFade = -1;  // frames since the last fade ended; -1: not in a level's start
  std::uint64_t wholeSoFar = 0;
  engine::ImageWork work = engine::imageWork();  // as of the frame before a level's start
  engine::LoopOptions loop;
  loop.onFrame = [&](double seconds, bool drew) {
    const double ms = seconds * 1000;
    all.push_back(ms);
    engine::Scene* running = engine::Director::shared().getRunningScene();
    screens.push_back(!running ? "none" : GameHelper::findNodeQuietly(running, "GameScene") ? "board" : running->getName());
    if (drew) drawn.push_back(ms);
    // The frame that answers OK builds the next board and starts the fade.
    const bool fading = engine::Director::shared().isInTransition();
    if (fading && afterFade != 0) {
      if (afterFade < 0) {
        starts.emplace_back();
        startDrawing.emplace_back();
        startWork.emplace_back(engine::imageWork().decodes - work.decodes, engine::imageWork().uploads - work.uploads);
      }
      afterFade = 0;
    }
    const auto& counts = engine::Director::shared().getRedrawCounts();
    const bool whole = counts.whole != wholeSoFar;
    wholeSoFar = counts.whole;
    const bool drawnNow = counts.frames != framesSoFar;
    framesSoFar = counts.frames;
    if (afterFade < 0) {
      work = engine::imageWork();
      if (drawnNow) {
        double area = 0;
        for (const engine::Rect& part : engine::Director::shared().getLastRedrawn())
          area += double(part.size.width) * double(part.size.height);
        const engine::Size out = backend.outputSize();
        shares.push_back(100 * area / (double(out.width) * double(out.height)));
        wholeOutside += whole ? 1 : 0;
      }
      return;
    }
    startWork.back() = {engine::imageWork().decodes - work.decodes, engine::imageWork().uploads - work.uploads};
    starts.back().push_back(ms);
    startDrawing.back() += !drew ? '-' : whole ? 'w' : 'p';
    if (!fading && ++afterFade > 5) afterFade = -1;
  };
  const int code = engine::runApplication(backend, game, loop);

  const Summary every = summarise(all), pictures = summarise(drawn);
  std::printf("frame_times: %d moves in a %dx%d window, %zu frames (%zu drawn)\n", bot.movesMade(), window.width,
              window.height, all.size(), drawn.size());
  std::printf("  every frame: p50 %.2f ms, p99 %.2f ms, max %.2f ms, over 16.7 ms: %ld\n", every.p50, every.p99,
              every.max, every.over);
  std::printf("  drawn frames: p50 %.2f ms, p99 %.2f ms, max %.2f ms, over 16.7 ms: %ld\n", pictures.p50,
              pictures.p99, pictures.max, pictures.over);
  const auto& counts = engine::Director::shared().getRedrawCounts();
  std::printf("  frames drawn whole: %llu of %llu\n", static_cast<unsigned long long>(counts.whole),
              static_cast<unsigned long long>(counts.frames));
  if (!shares.empty()) {
    const Summary share = summarise(shares);
    double sum = 0;
    for (double v : shares) sum += v;
    std::printf("  frames drawn outside a level's start: %zu, %llu of them whole; share of the window drawn again: p50 %.1f%%, "
                "p99 %.1f%%, mean %.1f%%\n",
                shares.size(), static_cast<unsigned long long>(wholeOutside), share.p50, share.p99, sum / double(shares.size()));
  }
  if (!all.empty()) std::printf("  the program's first frame: %.2f ms\n", all.front());
  // Which frames went over, by number (0 is the program's first) and the screen they drew.
  std::string over;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] > kFrameBudgetMs) over += " #" + std::to_string(i) + " " + std::to_string(int(all[i] + 0.5)) + " ms (" + screens[i] + ")";
  if (!over.empty()) std::printf("  frames over 16.7 ms:%s\n", over.c_str());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const Summary s = summarise(starts[i]);
    std::printf("  level start %zu: %zu frames, first %.2f ms, max %.2f ms, over 16.7 ms: %ld\n", i + 1,
                starts[i].size(), starts[i].front(), s.max, s.over);
    std::printf("    ms:");
    for (double ms : starts[i]) std::printf(" %.1f", ms);
    std::printf("\n    drawn: %s; images decoded %llu, uploaded %llu\n", startDrawing[i].c_str(),
                static_cast<unsigned long long>(startWork[i].first),
                static_cast<unsigned long long>(startWork[i].second));
  }
  return code != 0 || bot.failed() ? 1 : 0;
}
