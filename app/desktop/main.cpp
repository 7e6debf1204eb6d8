// nibblebox: the desktop application layer. Starts the game in a window (or headless),
// maps window events to background and foreground, and takes the options that make every
// screen reachable and checkable from a script.
//
// Exit codes: 0 done, 1 the game could not start (no display for a window, or a scripted run
// found nothing to play), 2 a bad option or an unwritten screenshot, 3 another copy runs on the
// same data directory.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "AlreadyRunning.h"
#include "AppDelegate.h"
#include "Autoplay.h"
#include "Browser.h"
#include "BuiltInServer.h"
#include "DataDirectory.h"
#include "InstallLayout.h"
#include "InstanceLock.h"
#include "LaunchScene.h"
#include "LogFile.h"
#include "Options.h"
#include "SampleApplication.h"
#include "ServicesConfig.h"
#include "engine/Context.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Random.h"
#include "engine/Texture.h"
#include "engine/SdlBackend.h"
#include "nibblebox/Version.h"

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

// In a window the log goes to a file (the default one in the data directory, or --log FILE),
// and the terminal is told where in one line; headless it stays on the terminal unless a file
// is named. A file that cannot be written leaves the log on the terminal, saying why.
void chooseTheLog(const Options& options, const std::string& dataDir) {
  std::string path = options.log;
  if (path.empty() && !options.headless) path = dataDir + "/" + LogFile::defaultName;
  if (path.empty() || path == "-") return;
  std::string error;
  if (logToFile(path, error))
    std::fprintf(stderr, "nibblebox: the log is in %s (--log - shows it here)\n", path.c_str());
  else
    std::fprintf(stderr, "nibblebox: %s; the log goes to the terminal\n", error.c_str());
}

std::string environment(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? value : otherwise;
}

// Where the online services are: the server named on the command line or in the environment,
// else the one built into the game. Nothing when offline, or when the built-in server cannot
// start (a read-only data directory): the game then plays on this device alone.
struct ServerChoice {
  std::string url;      // a server of the player's; empty for the built-in one or none
  bool builtIn = false;
  std::string apiKey, appId;
};

// Decides, and starts the built-in server on a thread of its own while the window opens.
ServerChoice beginChoosingTheServer(const Options& options, const std::string& dataDir, BuiltInServer& builtIn) {
  ServerChoice choice;
  if (options.offline) {
    engine::log("nibblebox: offline; progress stays on this device");
    return choice;
  }
  choice.apiKey = environment("NIBBLEBOX_API_KEY", "nibblebox-local-key");
  choice.appId = environment("NIBBLEBOX_APP_ID", "nibblebox");
  choice.url = options.server.empty() ? environment("NIBBLEBOX_SERVER_URL", "") : options.server;
  if (!choice.url.empty() && !isServerAddress(choice.url)) {
    engine::log("nibblebox: NIBBLEBOX_SERVER_URL is not a server address; playing offline");
    choice.url.clear();
    return choice;
  }
  if (choice.url.empty()) {
    choice.builtIn = true;
    builtIn.startInBackground(dataDir, choice.apiKey);
  }
  return choice;
}

// Points the game's services at the chosen server once it is there.
void finishChoosingTheServer(ServerChoice choice, BuiltInServer& builtIn) {
  if (choice.builtIn) {
    // Its address is enough: the first screen need not wait for its database.
    choice.url = builtIn.address();
    if (choice.url.empty()) {
      std::string error;
      builtIn.finishStart(error);
      engine::log("nibblebox: the built-in server cannot start (%s); playing offline", error.c_str());
      return;
    }
    engine::log("nibblebox: the built-in server listens on %s", choice.url.c_str());
  } else if (!choice.url.empty()) {
    engine::log("nibblebox: the game server is %s", choice.url.c_str());
  }
  if (choice.url.empty()) return;
  while (choice.url.size() > 1 && choice.url.back() == '/') choice.url.pop_back();
  services::Endpoints endpoints = services::Endpoints::onServer(choice.url, choice.apiKey, choice.appId);
  // A hosted project has a root per service; "hosted" names the hosted sign-in hosts.
  for (auto [name, root] : {std::pair{"NIBBLEBOX_DATABASE_URL", &endpoints.databaseUrl},
                            std::pair{"NIBBLEBOX_SIGNIN_URL", &endpoints.signInUrl},
                            std::pair{"NIBBLEBOX_SOCIAL_URL", &endpoints.socialUrl},
                            std::pair{"NIBBLEBOX_LEADERBOARDS_URL", &endpoints.leaderboardsUrl}}) {
    const std::string value = environment(name, "");
    if (value.empty()) continue;
    if (value == "hosted" && root == &endpoints.signInUrl) {
      root->clear();
    } else if (isServerAddress(value)) {
      *root = value;
    } else {
      engine::log("nibblebox: %s is not a server address; it is not used", name);
    }
  }
  ServicesConfig::shared().endpoints = endpoints;
  ServicesConfig::shared().openBrowser = openInBrowser;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "nibblebox: %s\n\n%s", error.c_str(), usageText().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("nibblebox %s\n", NIBBLEBOX_VERSION);
    return 0;
  }
  if (options.manPage) {
    std::fputs(manualPage(helpPage(), NIBBLEBOX_VERSION).c_str(), stdout);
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
  const InstallLayout layout = findInstallLayout(engine::SdlBackend::programFolder());
  engine::FileUtils::setAssetRoot(options.assets.empty() ? layout.assetRoot : options.assets);
  // The launch screen's images decode on the image worker while the display is reached and
  // the window opens; they are the first frame's, and reaching the display takes longer.
  std::vector<std::shared_ptr<engine::Texture>> earlyImages;
  if (options.scene.empty() && options.screen.empty() && options.level == 0) {
    // Of a window whose size is given, the scale its images are held at is known already: the
    // splash is decoded at that size on the worker, not shrunk again in the first frame.
    if (options.windowWidth > 0 && options.windowHeight > 0 && !options.fullscreen) {
      engine::Director::shared().setDesignResolution(AppDelegate::designResolution);
      engine::Director::shared().expectOutputSize(
          engine::Size(float(options.windowWidth), float(options.windowHeight)));
    }
    earlyImages = engine::TextureCache::shared().prefetch(LaunchScene::imagesItShows());
  }
  // A window needs a display before anything is created; without one the game would run
  // where nobody sees it.
  std::unique_ptr<engine::Backend> backend;
  if (!options.headless) {
    auto window = std::make_unique<engine::SdlBackend>();
    if (!window->connect(error)) {
      std::fprintf(stderr, "nibblebox: %s; nibblebox --headless runs without one\n", error.c_str());
      return 1;
    }
    backend = std::move(window);
  }
  // The lock comes first: a second copy must not open the settings store at all.
  if (!makePrivateDirectory(dataDir, error)) {
    std::fprintf(stderr, "nibblebox: cannot use the data directory: %s\n", error.c_str());
    return 1;
  }
  InstanceLock lock;
  std::string readOnly;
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
      readOnly = error;
      break;
  }
  // Only the copy holding the lock moves the last run's log aside.
  chooseTheLog(options, dataDir);
  if (!readOnly.empty())
    engine::log("nibblebox: %s; the data directory is read-only, so nothing can be saved", readOnly.c_str());

  engine::FileUtils::setWritableDirectory(dataDir);
  if (options.haveSeed) engine::Random::shared().seed(options.seed);
  else engine::Random::shared();  // seeds itself and logs the seed

  engine::log("nibblebox: assets %s, data %s", engine::FileUtils::assetRoot().c_str(),
              engine::FileUtils::writableDirectory().c_str());

  // A scene file on its own needs no server.
  BuiltInServer builtIn;
  const ServerChoice serverChoice = options.scene.empty() ? beginChoosingTheServer(options, dataDir, builtIn) : ServerChoice{};

  if (options.headless) {
    const int w = options.windowWidth ? options.windowWidth : 1080;
    const int h = options.windowHeight ? options.windowHeight : 1920;
    backend = std::make_unique<engine::HeadlessBackend>(w, h);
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
    SampleApplication sample(options.scene, layout.sampleScene);
    return engine::runApplication(*backend, sample, loop);
  }
  finishChoosingTheServer(serverChoice, builtIn);
  StartOptions start;
  start.level = options.level;
  start.screen = options.screen;
  if (options.world > 0) start.world = options.world;
  start.alerts = !options.headless && options.autoplay <= 0;
  start.logInAtStart = options.logIn;
  AppDelegate game(start);
  Autoplay bot(options.autoplay, options.attempts);
  if (options.autoplay > 0) bot.start();
  const int code = engine::runApplication(*backend, game, loop);
  // The game's connections to the built-in server close before it stops: one left open would
  // hold the stop for the server's idle timeout.
  engine::Context::reset();
  return code == 0 && bot.failed() ? 1 : code;
}
