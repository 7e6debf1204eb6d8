#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/Action.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Sprite.h"
#include "render/ImageDecoder.h"

using namespace engine;

namespace {

// Images of the sizes the game uses, drawn here so the benchmark needs no built assets.
std::string makeImages() {
  // Kept for the whole process, since a benchmark function can be entered several times; later
  // calls return the same folder without drawing again.
  static std::string root;
  if (!root.empty()) return root;
  char pattern[] = "/tmp/nibblebox-bench-XXXXXX";
  root = mkdtemp(pattern);
  auto png = [](const std::string& path, int w, int h, bool alpha) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // With alpha, only a centred disc is opaque: for w = 96 the limit is 9216 / 5 = 1843, a
        // radius of about 43 pixels.
        const bool inside = !alpha || ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * w / 5);
        // Rows are stepped by pitch in bytes, because a surface row may be longer than w * 4.
        reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x] =
            SDL_MapRGBA(s->format, Uint8(x * 255 / w), Uint8(y * 255 / h), 180, inside ? 255 : 0);
      }
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
  };
  png(root + "/background.png", 1080, 1920, false);
  png(root + "/sweet.png", 96, 108, true);
  return root;
}

// A full-screen background, a 9x9 board of sweets and 10 labels.
void buildScene() {
  Director& d = Director::shared();
  d.reset();
  auto scene = Scene::create();
  auto bg = Sprite::create("background.png");
  bg->setPosition(540, 960);
  scene->addChild(bg);
  for (int row = 0; row < 9; ++row)
    for (int col = 0; col < 9; ++col) {
      auto sweet = Sprite::create("sweet.png");
      // Steps equal the image size, so the sweets touch without overlapping: x runs from 108 to
      // 876, y from 400 to 1264.
      sweet->setPosition(108 + col * 96, 400 + row * 108);
      scene->addChild(sweet);
    }
  for (int i = 0; i < 10; ++i) {
    auto label = Label::create("Score 1250/3000", "", 48);
    label->setPosition(540, 1500 + i * 40);
    scene->addChild(label);
  }
  d.runWithScene(scene);
}

void BM_FrameOfFullScene(benchmark::State& state) {
  setLogSink([](const std::string&) {});
  FileUtils::setAssetRoot(makeImages());
  HeadlessBackend backend(int(state.range(0)), int(state.range(1)));
  backend.open({});
  buildScene();
  backend.drawFrame();  // textures made once, as in the game
  for (auto _ : state) {
    // Nothing in the scene changes between passes, so each frame is marked dirty before it is
    // drawn.
    markDirty();
    backend.drawFrame();
  }
  Director::shared().reset();
  setLogSink(nullptr);
}
// The second size has a quarter of the pixels, which separates cost per pixel from cost per node.
BENCHMARK(BM_FrameOfFullScene)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond);

void BM_UpdateOf500Actions(benchmark::State& state) {
  Director::shared().reset();
  auto scene = Scene::create();
  Director::shared().runWithScene(scene);
  for (int i = 0; i < 500; ++i) {
    auto n = Node::create();
    scene->addChild(n);
    // Long enough never to finish while measured; a mix of the game's kinds.
    if (i % 3 == 0) n->runAction(EaseBounceOut::create(MoveTo::create(1e6, {float(i), 900})));
    else if (i % 3 == 1) n->runAction(Sequence::create({DelayTime::create(0.0), ScaleTo::create(1e6, 2)}));
    else n->runAction(Spawn::create({FadeTo::create(1e6, 0), MoveBy::create(1e6, {5, 5})}));
  }
  // At 1/60 s a pass, an action of 1e6 seconds lasts 60 million passes.
  for (auto _ : state) ActionManager::shared().update(1.0 / 60);
  Director::shared().reset();
}
BENCHMARK(BM_UpdateOf500Actions)->Unit(benchmark::kMicrosecond);

// The game's own background (1080x1920, RGB) and game-over panel (900x1150, RGBA) from the
// built assets beside the program, decoded at their size and at half (a 540x960 window, where
// they are shrunk as their rows are read).
void BM_DecodeImage(benchmark::State& state) {
  char* base = SDL_GetBasePath();
  const std::string assets = std::string(base ? base : "./") + "Resources/creator/";
  SDL_free(base);
  const float scale = float(state.range(0)) / 16;
  ImageOrigin origin;
  origin.file = assets + (state.range(1) ? "PanelGameOver.png" : "BackgroundGame.png");
  origin.name = origin.file;
  for (auto _ : state) {
    DecodedImage image = decodeImage(origin, scale);
    if (!image.surface) state.SkipWithError(image.error.c_str());
    SDL_FreeSurface(image.surface);
  }
}
BENCHMARK(BM_DecodeImage)->ArgNames({"sixteenths", "alpha"})->Args({16, 0})->Args({8, 0})->Args({16, 1})->Args({8, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
