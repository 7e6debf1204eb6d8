// nibblebox: the desktop application layer. Starts the game in a window (or headless),
// maps window events to background and foreground, and takes the options that make every
// screen reachable and checkable from a script.
//
// Exit codes: 0 done, 1 the game could not start (or a scripted run found nothing to play),
// 2 a bad option or an unwritten screenshot, 3 another copy runs on the same data directory.

#include <cstdio>
#include <memory>
#include <string>

#include "AlreadyRunning.h"
#include "AppDelegate.h"
#include "Autoplay.h"
#include "DataDirectory.h"
#include "InstanceLock.h"
#include "Options.h"
#include "SampleApplication.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Random.h"
#include "engine/SdlBackend.h"

namespace {

constexpr int kAlreadyRunning = 3;

// Says, before anything is opened, that another copy has the data directory.
int refuseSecondCopy(const Options& options, const std::string& dataDir) {
  const std::string text = "Nibblebox is already running with the progress in " + dataDir +
                           ".\nSwitch to that window, or close it and start again.";
  const std::string title = "Nibblebox is already running";
  std::fprintf(stderr, "nibblebox: %s\n", text.c_str());
  if (options.headless || engine::SdlBackend::showMessage(title, text)) return kAlreadyRunning;
  // No system message box here: the engine's alert in a small window of its own.
  engine::SdlBackend window;
  engine::WindowOptions small;
  small.width = 360;
  small.height = 640;
  if (window.open(small)) {
    AlreadyRunning alert(title, text);
    engine::runApplication(window, alert, engine::LoopOptions{});
  }
  return kAlreadyRunning;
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
  std::string dataDir = options.dataDir.empty() ? defaultDataDirectory(error) : options.dataDir;
  if (dataDir.empty()) {
    std::fprintf(stderr, "nibblebox: %s\n", error.c_str());
    return 1;
  }
  if (options.printDataDir) {
    std::printf("%s\n", dataDir.c_str());
    return 0;
  }
  // The lock comes first: a second copy must not open the settings store at all.
  if (!makePrivateDirectory(dataDir, error)) {
    std::fprintf(stderr, "nibblebox: cannot use the data directory: %s\n", error.c_str());
    return 1;
  }
  const std::string here = engine::SdlBackend::programFolder();
  engine::FileUtils::setAssetRoot(options.assets.empty() ? here + "/Resources" : options.assets);
  InstanceLock lock;
  switch (lock.acquire(dataDir, error)) {
    case InstanceLock::Result::Taken:
      break;
    case InstanceLock::Result::HeldByAnother:
      return refuseSecondCopy(options, dataDir);
    case InstanceLock::Result::Failed:
      if (!lock.failedReadOnly()) {
        std::fprintf(stderr, "nibblebox: %s\n", error.c_str());
        return 1;
      }
      engine::log("nibblebox: %s; the data directory is read-only, so nothing can be saved", error.c_str());
      break;
  }

  engine::FileUtils::setWritableDirectory(dataDir);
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
  AppDelegate game(options.level, !options.headless && options.autoplay <= 0);
  Autoplay bot(options.autoplay, options.attempts);
  if (options.autoplay > 0) bot.start();
  const int code = engine::runApplication(*backend, game, loop);
  return code == 0 && bot.failed() ? 1 : code;
}
