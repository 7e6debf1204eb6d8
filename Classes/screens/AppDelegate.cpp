#include "AppDelegate.h"

#include "AchievementsScene.h"
#include "Facebook.h"
#include "FirebaseHelper.h"
#include "GameScene.h"
#include "GameServices.h"
#include "InternetStatus.h"
#include "LaunchScene.h"
#include "LoginScene.h"
#include "MainMenuScene.h"
#include "PlayerStats.h"
#include "ScreenKit.h"
#include "OnlineServices.h"
#include "RateMyApp.h"
#include "ServicesConfig.h"
#include "SettingsScene.h"
#include "WorldMapScene.h"
#include "Worlds.h"
#include "engine/Audio.h"
#include "engine/Backend.h"
#include "engine/Dialog.h"
#include "engine/FileUtils.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/SettingsStore.h"
#include "engine/SpriteFrame.h"

using namespace engine;

namespace {

constexpr float mainMenuFadeSeconds = 0.3f;
constexpr const char* backgroundMusic = "Sounds/BackgroundMusic.mp3";
// Worlds 1 to 3 have maps; the main menu's fourth world is a random level.
constexpr int worldMaps = Worlds::numberOfLevels / Worlds::levelsPerWorld;

// What the player reads when progress stops being saved; the game plays on in every case.
const char* savingProblem(SettingsStore::Health health) {
  switch (health) {
    case SettingsStore::Health::DiskFull:
      return "Your device is out of storage space, so your progress cannot be saved right now. "
             "Keep playing: it is saved again as soon as some space is freed.";
    case SettingsStore::Health::ReadOnly:
      return "The game's data folder cannot be written to, so your progress cannot be saved. "
             "What you play now is lost when the game closes.";
    case SettingsStore::Health::NotSaving:
    case SettingsStore::Health::Saving:
      break;
  }
  return "Your progress cannot be saved right now. You can keep playing, but what you achieve may "
         "be lost when the game closes.";
}

}  // namespace

void AppDelegate::watchTheStore() const {
  const bool showAlert = options.alerts;
  SettingsStore::shared().setHealthListener([showAlert](SettingsStore::Health health) {
    const char* message = savingProblem(health);
    if (!showAlert) {
      log("AppDelegate: %s", message);
      return;
    }
    AlertSpec alert;
    alert.title = "Progress not saved";
    alert.message = message;
    Dialogs::shared().show(std::move(alert));
  });
}

bool AppDelegate::applicationDidFinishLaunching() {
  // A start that cannot be honoured is refused before anything is set up or written.
  const std::string refusal = checkOptions();
  if (!refusal.empty()) {
    log("AppDelegate: %s", refusal.c_str());
    return false;
  }

  Director& director = Director::shared();
  director.setAnimationInterval(1.0 / 60);
  // Stretched over a screen of about its shape; on another shape the back end keeps it
  // undistorted between bars.
  director.setDesignResolution(designResolution);

  watchTheStore();
  Dialogs::shared().setStyle(screens::dialogStyle());

  // The online services first, when the program named them: the cloud and the social network
  // find their clients in place.
  const ServicesConfig& config = ServicesConfig::shared();
  if (!config.endpoints.databaseUrl.empty()) {
    OnlineServices::connect(config.endpoints, FileUtils::writableDirectory(),
                            config.openBrowser ? config.openBrowser : [](const std::string& url) { return openUrl(url); });
    InternetStatus::setCloudAddress(config.endpoints.databaseUrl);
  }
  FirebaseHelper::Instance()->setTimeoutDestination(
      [] { Director::shared().replaceScene(MainMenuScene::createScene(), mainMenuFadeSeconds); });
  FirebaseHelper::Instance()->Init();
  Facebook::Instance()->Init();
  GameServices::Init();
  RateMyApp::Instance()->Init();
  // The first question about the connection, a second from now, finds an answer waiting.
  InternetStatus::start();

  if (PlayerStats::getFirstTimeInitData()) {
    PlayerStats::setupDefaultValues(0, 1, 30, {}, {});
    PlayerStats::setFirstTimeInitData(false);
  }
  if (SpriteFrameCache::shared().addSpriteFramesWithFile("GameTextures.plist", "GameTextures.png") == 0) {
    log("AppDelegate: the texture sheet GameTextures.plist could not be loaded");
  }

  const Start start = startScreen();
  runFirstScene(start);
  // The launch screen resumes a kept session after its splash; on any other first screen the
  // session resumes at once, so what is played from there reaches the player's record. (The
  // login screen ends the session as it is set up: nothing is left to resume there.)
  if (start != Start::Launch) resumeKeptSession();
  if (options.logInAtStart) tapLoginButton();
  Audio::shared().preloadMusic(backgroundMusic);
  // The launch screen starts the music after its splash; any other first screen has it at once.
  if (start != Start::Launch) PlayerStats::playBackgroundMusic();
  return true;
}

void AppDelegate::resumeKeptSession() {
  if (!FirebaseHelper::isValidToUpdateFirebase()) return;
  log("AppDelegate: resuming the kept session");
  // A world map on screen is built again with what the record brought, as after a login.
  FirebaseHelper::Instance()->resumeSession([](bool restored, const std::string&) {
    if (restored) WorldMapScene::rebuildIfStillShown();
  });
}

void AppDelegate::tapLoginButton() {
  Scene* scene = Director::shared().getRunningScene();
  Node* canvas = scene ? scene->getChildByName("Canvas") : nullptr;
  LoginScene* login = nullptr;
  if (canvas) {
    for (const auto& child : canvas->getChildren()) {
      if ((login = dynamic_cast<LoginScene*>(child.get()))) break;
    }
  }
  if (!login) {
    log("AppDelegate: no login screen to log in from");
    return;
  }
  login->didTapFBLogin(nullptr, TouchEventType::BEGAN);
  login->didTapFBLogin(nullptr, TouchEventType::ENDED);
}

AppDelegate::Start AppDelegate::startScreen() const {
  if (options.level > 0) return Start::Level;
  for (const auto& [name, start] : startScreens) {
    if (options.screen == name) return start;
  }
  return Start::Launch;  // empty: as the game starts
}

std::string AppDelegate::checkOptions() const {
  if (options.level > 0) {
    if (options.level > Worlds::numberOfLevels) {
      return "there is no level " + std::to_string(options.level) + "; the game has " +
             std::to_string(Worlds::numberOfLevels);
    }
    if (!options.screen.empty() && options.screen != "play") {
      return "a start level opens the play scene; it cannot open the screen \"" + options.screen + "\" as well";
    }
  }
  if (options.logInAtStart && options.screen != "login") return "a login at start taps the login screen's button; it needs that screen";
  bool known = options.screen.empty();
  for (const auto& entry : startScreens) known = known || options.screen == entry.first;
  if (!known) return "there is no screen \"" + options.screen + "\"; the screens are " + screenNames();
  if (options.world < 1 || options.world > worldMaps) {
    return "there is no world " + std::to_string(options.world) + "; the world maps are 1 to " +
           std::to_string(worldMaps);
  }
  return "";
}

void AppDelegate::runFirstScene(Start start) const {
  Director& director = Director::shared();
  switch (start) {
    case Start::Level:
      PlayerStats::saveCurrentLevel(options.level);
      PlayerStats::saveRandomLevel(false);
      [[fallthrough]];
    case Start::Play:
      // The mission panel draws the collectable kind before a level; starting straight in a
      // level draws it here.
      PlayerStats::saveCurrentCollectableType();
      director.runWithScene(GameScene::createScene());
      return;
    case Start::Launch:
      director.runWithScene(LaunchScene::createScene());
      return;
    case Start::Login:
      director.runWithScene(LoginScene::createScene());
      return;
    case Start::MainMenu:
      director.runWithScene(MainMenuScene::createScene());
      return;
    case Start::WorldMap:
      Worlds::Number = options.world;
      director.runWithScene(WorldMapScene::createScene());
      return;
    case Start::Achievements:
    case Start::Settings:
      // Pushed over the main menu, as the game opens them, so their back button pops to it.
      director.runWithScene(MainMenuScene::createScene());
      director.pushScene(start == Start::Achievements ? AchievementsScene::createScene() : SettingsScene::createScene());
      return;
  }
}

const char* AppDelegate::screenNames() { return "launch, login, main-menu, world-map, achievements, settings, play"; }
