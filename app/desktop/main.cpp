// nibblebox: the desktop application layer. Starts the game in a window (or headless),
// maps window events to background and foreground, and takes the options that make every
// screen reachable and checkable from a script.

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "AppDelegate.h"
#include "Autoplay.h"
#include "Options.h"
#include "SampleApplication.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Random.h"
#include "engine/SdlBackend.h"

namespace {

std::string programDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, std::size_t(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "nibblebox: %s\n\n%s", error.c_str(), usageText());
    return 2;
  }
  if (options.help) {
    std::fputs(usageText(), stdout);
    return 0;
  }
  const std::string here = programDirectory();
  engine::FileUtils::setAssetRoot(options.assets.empty() ? here + "/Resources" : options.assets);
  if (!options.dataDir.empty()) engine::FileUtils::setWritableDirectory(options.dataDir);
  if (options.haveSeed) engine::Random::shared().seed(options.seed);
  else engine::Random::shared();  // seeds itself and logs the seed

  engine::log("nibblebox: assets %s, data %s", engine::FileUtils::assetRoot().c_str(),
              engine::FileUtils::writableDirectory().c_str());

  std::unique_ptr<engine::Backend> backend;
  if (options.headless) {
    const int w = options.windowWidth ? options.windowWidth : 1080;
    const int h = options.windowHeight ? options.windowHeight : 1920;
    backend = std::make_unique<engine::HeadlessBackend>(w, h);
  } else {
    backend = std::make_unique<engine::SdlBackend>();
  }
  engine::WindowOptions window;
  window.width = options.windowWidth;
  window.height = options.windowHeight;
  window.fullscreen = options.fullscreen;
  if (!backend->open(window)) return 1;

  engine::LoopOptions loop;
  loop.maxFrames = options.frames;
  loop.maxSeconds = options.seconds;
  loop.screenshot = options.screenshot;
  if (!options.scene.empty()) {
    SampleApplication sample(options.scene, here + "/EngineSample.scenepack");
    return engine::runApplication(*backend, sample, loop);
  }
  AppDelegate game(options.level);
  Autoplay bot(options.autoplay, options.attempts);
  if (options.autoplay > 0) bot.start();
  return engine::runApplication(*backend, game, loop);
}
