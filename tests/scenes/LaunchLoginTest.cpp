// The start of the game, the launch screen and the login screen, headless on the fixed clock
// with real touches: the first-launch defaults, the splash and its timings, the login button's
// waiting state and its way back after a failed login, skip, the back key, and every screen
// the program can be told to open first.

#include <memory>
#include <string>

#include "AchievementsScene.h"
#include "AppDelegate.h"
#include "FirebaseHelper.h"
#include "GameScene.h"
#include "LaunchScene.h"
#include "LoginScene.h"
#include "MainMenuScene.h"
#include "ScreenFixture.h"
#include "SettingsScene.h"
#include "WorldMapScene.h"
#include "engine/MainThreadQueue.h"

using namespace engine;

namespace {

constexpr const char* music = "Sounds/BackgroundMusic.mp3";

// A cloud whose session is open and which takes every write: the launch screen then resumes
// the stored account.
struct OpenCloud : FirebaseHelper::CloudWriter {
  bool isSessionOpen() const override { return true; }
  void setValue(const std::string&, const std::string&) override {}
};

}  // namespace

class LaunchLoginTest : public ScreenTest {
 protected:
  void TearDown() override {
    FirebaseHelper::Instance()->setCloudWriter(nullptr);
    ScreenTest::TearDown();
  }

  bool start(StartOptions options = {}) {
    options.alerts = false;
    app = std::make_unique<AppDelegate>(options);
    return app->applicationDidFinishLaunching();
  }

  // The next run of the program on the same data directory.
  void restartProgram() {
    resetServices();
    Audio::install(&backend.recorder);
    backend.recorder.stopMusic();  // the recorder outlives the run; its music must not
    backend.recorder.records.clear();
    logLines.clear();
  }

  // A run on a device that has never played: the store is gone too.
  void restartOnNewDevice() {
    resetServices();
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.path().filename().string().rfind(SettingsStore::fileName, 0) == 0) fs::remove(entry.path());
    }
    restartProgram();
  }

  // Steps the fixed clock until this much game time has passed since the start.
  void runUntil(double seconds) {
    while (Director::shared().getTotalTime() < seconds - 1e-9) backend.stepFrames(1);
  }

  // The screen's layer: "Canvas" itself (the launch screen) or a child of it (the others).
  template <typename T>
  T* layer() const {
    Node* node = canvas();
    if (!node) return nullptr;
    if (auto* found = dynamic_cast<T*>(node)) return found;
    for (const auto& child : node->getChildren()) {
      if (auto* found = dynamic_cast<T*>(child.get())) return found;
    }
    return nullptr;
  }

  long musicStarts() const {
    long starts = 0;
    for (const auto& record : backend.recorder.records) {
      if (record.kind == SoundRecord::MusicStart && record.path == music && record.loop) ++starts;
    }
    return starts;
  }

  Button* facebookButton() const { return findAs<Button>("buttonFacebookLogInOut"); }
  Button* skipButton() const { return findAs<Button>("buttonSkip"); }

  // Lifts the finger from the Facebook button with the social client's answer held back, as
  // while the player is still in the browser; onLogin later gives the answer.
  void startLoginThatWaits() {
    press(facebookButton());
    backend.touchUp(0, centreOf(facebookButton()));
    MainThreadQueue::shared().clear();
  }

  std::unique_ptr<AppDelegate> app;
};

TEST_F(LaunchLoginTest, FirstStartWritesTheDefaultsOnceAndALaterStartLeavesProgressAlone) {
  ASSERT_TRUE(start());
  EXPECT_EQ(count("First Launch"), 1);
  EXPECT_FALSE(PlayerStats::getFirstTimeInitData());
  EXPECT_TRUE(PlayerStats::getFirstLaunch());
  EXPECT_EQ(PlayerStats::getStarsToGiveForFacebookInvite(), 30);
  EXPECT_TRUE(PlayerStats::getSoundState());
  // The player earns stars; a restore from the cloud was cut short, leaving the defaults'
  // own guard open: only the start's flag keeps them from being written again.
  PlayerStats::setOverallStars(17);
  PlayerStats::setFirstLaunch(false);

  restartProgram();
  ASSERT_TRUE(start());
  EXPECT_EQ(count("First Launch"), 0);
  EXPECT_EQ(PlayerStats::getOverallStars(), 17);
  EXPECT_FALSE(PlayerStats::getFirstLaunch());
}

TEST_F(LaunchLoginTest, SplashForASecondThenMusicThenTheLoginScreenAfterAnotherOneAndAHalf) {
  ASSERT_TRUE(start());
  EXPECT_TRUE(loggedContaining("Firebase Helper: the cloud is not connected"));
  runUntil(0.5);
  snapshot("launch");
  EXPECT_FALSE(backend.pressBack()) << "the launch screen ignores the back key";

  runUntil(0.9);
  EXPECT_NE(layer<LaunchScene>(), nullptr);
  EXPECT_EQ(musicStarts(), 0);
  EXPECT_EQ(count("Not Login Facebook!"), 0);

  runUntil(1.1);
  EXPECT_NE(layer<LaunchScene>(), nullptr);
  EXPECT_EQ(musicStarts(), 1);
  EXPECT_EQ(count("Not Login Facebook!"), 1);

  runUntil(2.4);
  EXPECT_NE(layer<LaunchScene>(), nullptr);

  runUntil(2.6);
  auto* login = layer<LoginScene>();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->getLocalZOrder(), LoginScene::layerZOrder);
  EXPECT_FALSE(login->getIsLoggingIn());
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");
  ASSERT_NE(find("title"), nullptr);
  EXPECT_FLOAT_EQ(find("title")->getScale(), 1.2f);
  EXPECT_EQ(musicStarts(), 1) << "the login screen keeps the music the splash started";
  EXPECT_EQ(count("Not Login Facebook!"), 1);
  snapshot("login");
}

TEST_F(LaunchLoginTest, AStoredAccountWithAnOpenSessionGoesFromTheSplashToTheMainMenu) {
  OpenCloud cloud;
  FirebaseHelper::Instance()->setCloudWriter(&cloud);
  ASSERT_TRUE(start());
  PlayerStats::saveFirebaseUID("player-1");

  runUntil(1.1);
  EXPECT_EQ(count("Logon Facebook!"), 1);
  EXPECT_EQ(count("Save to firebase"), 1);
  EXPECT_EQ(count("Not Login Facebook!"), 0);
  // The save's answer is not looked at: a second later the main menu fades in over 0.3 s.
  runUntil(2.0);
  EXPECT_NE(layer<LaunchScene>(), nullptr);
  runUntil(2.5);
  EXPECT_NE(layer<MainMenuScene>(), nullptr);
}

TEST_F(LaunchLoginTest, TwoQuickTapsOnTheLoginButtonStartOneLoginAndBothWriteBothLines) {
  freshInstall();
  show(LoginScene::createScene());
  Button* button = facebookButton();
  ASSERT_NE(button, nullptr);
  // Both taps land before the social client can answer.
  for (int i = 0; i < 2; ++i) {
    backend.touchDown(0, centreOf(button));
    backend.touchUp(0, centreOf(button));
  }
  EXPECT_EQ(count("FB Touch Button BEGAN..."), 2);
  EXPECT_EQ(count("FB Touch Button End..."), 2);
  EXPECT_EQ(backend.recorder.countEffects("Sounds/Tap.wav"), 2u);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait");
  backend.stepFrames(1);
  EXPECT_EQ(count("Facebook : the social network is not connected: playing offline"), 1) << "one login only";
}

TEST_F(LaunchLoginTest, AWaitingLoginAnimatesAndHoldsSkipAndBackThenItsFailureHandsTheScreenBack) {
  freshInstall();
  show(LoginScene::createScene());
  auto* login = layer<LoginScene>();
  ASSERT_NE(login, nullptr);
  startLoginThatWaits();
  EXPECT_TRUE(login->getIsLoggingIn());
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait");
  const double began = Director::shared().getTotalTime();
  runUntil(began + 0.31);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait.");
  runUntil(began + 0.61);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait..");
  runUntil(began + 0.91);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait...");
  snapshot("login-waiting");
  runUntil(began + 1.21);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait.");

  // While it runs, skip and the back key do nothing, not even the tap sound.
  const auto taps = backend.recorder.countEffects("Sounds/Tap.wav");
  press(skipButton());
  release(skipButton());
  backend.pressBack();
  EXPECT_FALSE(Director::shared().isInTransition());
  backend.advance(1.0);
  EXPECT_EQ(layer<LoginScene>(), login);
  EXPECT_EQ(backend.recorder.countEffects("Sounds/Tap.wav"), taps);

  // The player cancels in the browser.
  Facebook::Instance()->onLogin(false, "cancelled");
  EXPECT_FALSE(login->getIsLoggingIn());
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");
  EXPECT_EQ(facebookButton()->getNumberOfRunningActions(), 0u);
  backend.advance(1.0);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");

  // Skip works again, as soon as the finger comes down.
  press(skipButton());
  EXPECT_TRUE(Director::shared().isInTransition());
  backend.advance(0.6);
  EXPECT_NE(layer<MainMenuScene>(), nullptr);
}

TEST_F(LaunchLoginTest, TheLoginThatCannotStartEndsAsFailedOnTheNextFrame) {
  freshInstall();
  show(LoginScene::createScene());
  tap("buttonFacebookLogInOut");
  auto* login = layer<LoginScene>();
  ASSERT_NE(login, nullptr);
  EXPECT_FALSE(login->getIsLoggingIn());
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");
  EXPECT_EQ(facebookButton()->getNumberOfRunningActions(), 0u);
}

TEST_F(LaunchLoginTest, SkipAndTheBackKeyWriteTheDefaultsAndFadeToTheMainMenuOnTouchBegan) {
  struct Way {
    const char* name;
    bool backKey;
  };
  for (const Way way : {Way{"skip button", false}, Way{"back key", true}}) {
    SCOPED_TRACE(way.name);
    restartOnNewDevice();
    // No start ran on this store: leaving the login screen writes the defaults itself.
    show(LoginScene::createScene());
    ASSERT_FALSE(PlayerStats::getFirstLaunch());
    if (way.backKey) {
      EXPECT_TRUE(backend.pressBack());
      backend.stepFrames(1);
    } else {
      press(skipButton());  // the finger stays down
    }
    EXPECT_TRUE(PlayerStats::getFirstLaunch());
    EXPECT_EQ(count("First Launch"), 1);
    const double began = Director::shared().getTotalTime();
    ASSERT_TRUE(Director::shared().isInTransition());
    runUntil(began + 0.4);
    EXPECT_TRUE(Director::shared().isInTransition());
    runUntil(began + 0.55);
    EXPECT_FALSE(Director::shared().isInTransition());
    EXPECT_NE(layer<MainMenuScene>(), nullptr);
    if (!way.backKey) backend.touchUp(0, {540, 380});
  }
}

TEST_F(LaunchLoginTest, EveryStartScreenOpensItsScreenAndTheMusicPlaysAtOnceButOnTheSplash) {
  enum Kind { Launch, Login, MainMenu, WorldMap, Achievements, Settings, Play };
  struct Case {
    const char* screen;
    Kind kind;
  };
  const Case cases[] = {{"", Launch},           {"launch", Launch},
                        {"login", Login},       {"main-menu", MainMenu},
                        {"world-map", WorldMap}, {"achievements", Achievements},
                        {"settings", Settings}, {"play", Play}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("screen \"") + c.screen + "\"");
    restartProgram();
    freshInstall();
    PlayerStats::saveCurrentLevel(5);
    StartOptions options;
    options.screen = c.screen;
    options.world = 2;
    ASSERT_TRUE(start(options));
    backend.stepFrames(2);
    switch (c.kind) {
      case Launch: EXPECT_NE(layer<LaunchScene>(), nullptr); break;
      case Login: EXPECT_NE(layer<LoginScene>(), nullptr); break;
      case MainMenu: EXPECT_NE(layer<MainMenuScene>(), nullptr); break;
      case WorldMap:
        EXPECT_NE(layer<WorldMapScene>(), nullptr);
        EXPECT_EQ(Worlds::Number, 2);
        break;
      case Achievements: EXPECT_NE(layer<AchievementsScene>(), nullptr); break;
      case Settings: EXPECT_NE(layer<SettingsScene>(), nullptr); break;
      case Play: {
        auto* game = layer<GameScene>();
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->getPlayedLevel(), 5);
        break;
      }
    }
    EXPECT_EQ(musicStarts(), c.kind == Launch ? 0 : 1);
    if (c.kind == Achievements || c.kind == Settings) {
      // Pushed over the main menu: their back button pops to it.
      EXPECT_EQ(Director::shared().getSceneCount(), 2u);
      EXPECT_TRUE(backend.pressBack());
      backend.advance(1.0);
      EXPECT_NE(layer<MainMenuScene>(), nullptr);
    }
  }
}

TEST_F(LaunchLoginTest, ABadStartIsRefusedBeforeAnythingIsWrittenAndAStartLevelOpensItsPlayScene) {
  struct Bad {
    const char* screen;
    int world;
    int level;
    const char* named;  // what the refusal names
  };
  const Bad bads[] = {{"credits", 1, 0, "AppDelegate: there is no screen \"credits\"; the screens are launch, login, main-menu"},
                      {"World-Map", 1, 0, "there is no screen \"World-Map\""},
                      {"world-map", 0, 0, "there is no world 0; the world maps are 1 to 3"},
                      {"world-map", 4, 0, "there is no world 4; the world maps are 1 to 3"},
                      {"", 1, 109, "there is no level 109; the game has 108"},
                      {"settings", 1, 3, "AppDelegate: a start level opens the play scene; it cannot open the screen \"settings\""}};
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.named);
    restartProgram();
    StartOptions options;
    options.screen = bad.screen;
    options.world = bad.world;
    options.level = bad.level;
    EXPECT_FALSE(start(options));
    EXPECT_TRUE(loggedContaining(bad.named));
    EXPECT_EQ(running(), nullptr);
    EXPECT_TRUE(PlayerStats::getFirstTimeInitData()) << "nothing is written for a start that is refused";
  }

  restartProgram();
  PlayerStats::saveRandomLevel(true);
  StartOptions level;
  level.level = 7;
  ASSERT_TRUE(start(level));
  auto* game = layer<GameScene>();
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->getPlayedLevel(), 7);
  EXPECT_FALSE(PlayerStats::getIsRandomLevel());
}
