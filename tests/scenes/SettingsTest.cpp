// The settings screen, pushed over another screen as the main menu does: sound on and off
// across runs, the tap sound of each button, the maker's page, rating, the leaderboards, the
// social button through a failed login, and the ways back.

#include <map>

#include "GameServices.h"
#include "LeaderboardOverlay.h"
#include "services/LeaderboardProvider.h"
#include "ScreenFixture.h"
#include "ServicesConfig.h"
#include "SettingsScene.h"
#include "engine/MainThreadQueue.h"
#include "engine/Texture.h"

using namespace engine;

namespace {

// A leaderboard service that writes down what it is sent and answers reads with empty boards.
class RecordingBoards : public LeaderboardProvider {
 public:
  void submit(const std::string& boardId, std::int32_t score) override { submitted.emplace_back(boardId, score); }
  void read(const std::string& boardId, int, ReadCallback done) override {
    boardsRead.push_back(boardId);
    MainThreadQueue::shared().post([done] {
      LeaderboardPage page;
      page.ok = true;
      done(page);
    });
  }
  std::vector<std::pair<std::string, std::int32_t>> submitted;
  std::vector<std::string> boardsRead;
};

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

class SettingsTest : public ScreenTest {
 protected:
  // The screen below, as the main menu would be, then the settings pushed over it.
  void openOverAnotherScreen() {
    auto scene = Scene::create();
    below = scene.get();
    show(scene);
    Director::shared().pushScene(SettingsScene::createScene(), 0.3f);
    backend.advance(0.4);
    ASSERT_NE(settings(), nullptr) << (logLines.empty() ? "" : logLines.back());
  }
  SettingsScene* settings() const {
    Node* c = canvas();
    if (!c) return nullptr;
    for (const auto& child : c->getChildren()) {
      if (auto* layer = dynamic_cast<SettingsScene*>(child.get())) return layer;
    }
    return nullptr;
  }
  Button* button(const std::string& name) const { return findAs<Button>(name); }
  // The image file the button shows now.
  std::string imageOf(const std::string& name) const {
    Button* b = button(name);
    if (!b) return "<no button " + name + ">";
    for (const auto& child : b->getChildren()) {
      auto* image = dynamic_cast<Sprite*>(child.get());
      if (image && image->isVisible() && image->hasImage()) return image->getSpriteFrame()->texture->getPath();
    }
    return "<no image>";
  }
  void expectSoundShown(bool on) {
    EXPECT_TRUE(endsWith(imageOf("buttonSoundOnOff"), on ? SettingsScene::soundOnImage : SettingsScene::soundOffImage))
        << imageOf("buttonSoundOnOff");
  }
  // The social client's answers to a login, as it logs each one.
  long loginAnswers() const {
    return std::count_if(logLines.begin(), logLines.end(), [](const std::string& l) { return l.rfind("Facebook : ", 0) == 0; });
  }
  long taps() const { return static_cast<long>(backend.recorder.countEffects("Sounds/Tap.wav")); }
  size_t musicRecords(SoundRecord::Kind kind) const {
    return std::count_if(backend.recorder.records.begin(), backend.recorder.records.end(),
                         [kind](const SoundRecord& r) { return r.kind == kind; });
  }
  // A tap whose touch ends before any frame runs, so answers posted for a later frame wait.
  void tapWithinOneFrame(const std::string& name) {
    const Vec2 at = centreOf(find(name));
    backend.touchDown(0, at);
    backend.touchUp(0, at);
  }

  Scene* below = nullptr;
};

TEST_F(SettingsTest, SoundButtonTogglesTheImageTheStoredStateAndTheMusic) {
  freshInstall();
  // The music plays from the launch screen on.
  PlayerStats::playBackgroundMusic();
  openOverAnotherScreen();
  expectSoundShown(true);
  for (const bool expectOn : {false, true, false}) {
    SCOPED_TRACE(expectOn ? "turned on" : "turned off");
    const size_t starts = musicRecords(SoundRecord::MusicStart), stops = musicRecords(SoundRecord::MusicStop);
    tap("buttonSoundOnOff");
    EXPECT_EQ(PlayerStats::getSoundState(), expectOn);
    expectSoundShown(expectOn);
    EXPECT_EQ(musicRecords(SoundRecord::MusicStart), starts + (expectOn ? 1 : 0));
    EXPECT_EQ(musicRecords(SoundRecord::MusicStop), stops + (expectOn ? 0 : 1));
  }
}

TEST_F(SettingsTest, SoundTurnedOffIsStillOffInTheNextRun) {
  freshInstall();
  openOverAnotherScreen();
  tap("buttonSoundOnOff");
  ASSERT_FALSE(PlayerStats::getSoundState());

  // The second run: nothing kept in memory, the same store on disk.
  Director::shared().reset();
  resetServices();
  openOverAnotherScreen();
  EXPECT_FALSE(PlayerStats::getSoundState());
  expectSoundShown(false);
  // With sound off the buttons are silent.
  const long before = taps();
  tap("buttonMoreGames");
  EXPECT_EQ(taps(), before);
  tap("buttonSoundOnOff");
  EXPECT_TRUE(PlayerStats::getSoundState());
  expectSoundShown(true);
}

TEST_F(SettingsTest, ButtonsTapWhenTheFingerComesDownAndBackWhenItIsLifted) {
  freshInstall();
  const struct {
    const char* button;
    int onDown, onUp;
  } cases[] = {
      {"buttonGameCenter", 1, 0}, {"buttonRate", 1, 0}, {"buttonMoreGames", 1, 0},
      {"buttonSoundOnOff", 1, 0}, {"buttonBack", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    PlayerStats::setSound(true);
    openOverAnotherScreen();
    Node* node = find(c.button);
    ASSERT_NE(node, nullptr);
    const long before = taps();
    press(node);
    EXPECT_EQ(taps(), before + c.onDown);
    release(node);
    EXPECT_EQ(taps(), before + c.onDown + c.onUp);
  }
}

TEST_F(SettingsTest, MoreGamesOpensTheMakersPageAndRateTheGamesStorePage) {
  freshInstall();
  openOverAnotherScreen();
  EXPECT_TRUE(endsWith(imageOf("buttonMoreGames"), SettingsScene::moreGamesImage));
  tap("buttonMoreGames");
  ASSERT_EQ(backend.openedUrls.size(), 1u);
  EXPECT_EQ(backend.openedUrls.back(), SettingsScene::developerPageUrl);
  EXPECT_EQ(backend.openedUrls.back().rfind("https://", 0), 0u);

  // The rate button the player sees is the one made in place of the scene file's, on the layer.
  Button* rate = button("buttonRate");
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->getParent(), settings());
  EXPECT_EQ(rate->getLocalZOrder(), 100);
  EXPECT_TRUE(endsWith(imageOf("buttonRate"), SettingsScene::rateImage));
  long named = 0;
  std::function<void(Node*)> countRates = [&](Node* n) {
    named += n->getName() == "buttonRate";
    for (const auto& child : n->getChildren()) countRates(child.get());
  };
  countRates(canvas());
  EXPECT_EQ(named, 1);
  EXPECT_FLOAT_EQ(centreOf(rate).x, 750);
  tap(rate);
  ASSERT_EQ(backend.openedUrls.size(), 2u);
  EXPECT_EQ(backend.openedUrls.back(), ServicesConfig::shared().storePageUrl);
}

TEST_F(SettingsTest, LeaderboardButtonSubmitsTheTotalsOfThatMomentAndShowsTheBoards) {
  freshInstall();
  auto boards = std::make_shared<RecordingBoards>();
  GameServices::setProvider(boards);
  PlayerStats::saveNewHighestUnlockedLevel(7);
  PlayerStats::saveOverallMoves(123);
  openOverAnotherScreen();
  const ServicesConfig& config = ServicesConfig::shared();

  tap("buttonGameCenter");
  using Sent = std::vector<std::pair<std::string, std::int32_t>>;
  EXPECT_EQ(boards->submitted, (Sent{{config.bestLevelLeaderboardId, 7}, {config.totalMovesLeaderboardId, 123}}));
  ASSERT_NE(LeaderboardOverlay::find(*running()), nullptr);
  EXPECT_EQ(boards->boardsRead, (std::vector<std::string>{config.bestLevelLeaderboardId, config.totalMovesLeaderboardId}));

  // Esc closes the boards first; the settings stay.
  EXPECT_TRUE(backend.pressBack());
  backend.advance(0.4);
  EXPECT_EQ(LeaderboardOverlay::find(*running()), nullptr);
  ASSERT_NE(settings(), nullptr);

  PlayerStats::saveNewHighestUnlockedLevel(9);
  PlayerStats::saveOverallMoves(10);
  tap("buttonGameCenter");
  ASSERT_EQ(boards->submitted.size(), 4u);
  EXPECT_EQ(boards->submitted[2], (std::pair<std::string, std::int32_t>{config.bestLevelLeaderboardId, 9}));
  EXPECT_EQ(boards->submitted[3], (std::pair<std::string, std::int32_t>{config.totalMovesLeaderboardId, 133}));
}

TEST_F(SettingsTest, AFailedLoginBringsTheSocialButtonBackToLogIn) {
  freshInstall();
  openOverAnotherScreen();
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");
  snapshot("settings");

  const long before = taps();
  tapWithinOneFrame("buttonFacebookLogInOut");
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait");
  EXPECT_TRUE(settings()->isFacebookBusy());
  EXPECT_EQ(taps(), before + 1);
  // A second tap while the login is under way only taps.
  tapWithinOneFrame("buttonFacebookLogInOut");
  EXPECT_EQ(taps(), before + 2);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait");

  // The social client's answer: no session, since the game plays offline, and the player is told so.
  backend.stepFrames(1);
  EXPECT_EQ(loginAnswers(), 1);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");
  ASSERT_TRUE(Dialogs::shared().isShowing());
  EXPECT_EQ(Dialogs::shared().current()->title, "Playing offline");
  Dialogs::shared().answer(0);
  EXPECT_FALSE(settings()->isFacebookBusy());
  EXPECT_EQ(button("buttonFacebookLogInOut")->getNumberOfRunningActions(), 0u);
  backend.advance(1.0);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");

  // The button works again: another login starts, and ends the same way.
  tapWithinOneFrame("buttonFacebookLogInOut");
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Please wait");
  backend.stepFrames(1);
  EXPECT_EQ(title("buttonFacebookLogInOut"), "Log In");
  EXPECT_EQ(loginAnswers(), 2);
}

TEST_F(SettingsTest, ALoginAnsweredAfterTheScreenIsGoneChangesNothing) {
  freshInstall();
  openOverAnotherScreen();
  tapWithinOneFrame("buttonFacebookLogInOut");
  Director::shared().reset();
  backend.stepFrames(2);
  EXPECT_EQ(loginAnswers(), 1);
}

TEST_F(SettingsTest, BackButtonAndEscReturnToTheScreenBelowAndEachOpeningCountsAnEvent) {
  freshInstall();
  const int before = RateMyApp::Instance()->eventsCounted();
  for (const bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "back button" : "Esc");
    openOverAnotherScreen();
    if (byButton) tap("buttonBack");
    else EXPECT_TRUE(backend.pressBack());
    backend.advance(0.4);
    EXPECT_EQ(running(), below);
    EXPECT_EQ(Director::shared().getSceneCount(), 1u);
  }
  EXPECT_EQ(RateMyApp::Instance()->eventsCounted(), before + 2);
}

TEST_F(SettingsTest, ThePaceSwitchesAreStoredWithTheProgressAndShowWhetherTheyAreOn) {
  freshInstall();
  openOverAnotherScreen();
  struct Case {
    const char* button;
    const char* name;
    bool (*stored)();
  };
  const Case cases[] = {{"buttonFastTurns", "Fast turns", PlayerStats::getFastTurns},
                        {"buttonReducedMotion", "Reduced motion", PlayerStats::getReducedMotion}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    EXPECT_FALSE(c.stored()) << "off on a fresh install";
    EXPECT_EQ(title(c.button), std::string(c.name) + "\nOff");
    EXPECT_TRUE(endsWith(imageOf(c.button), SettingsScene::switchOffImage));
    const long tapsBefore = taps();
    tap(c.button);
    EXPECT_TRUE(c.stored());
    EXPECT_EQ(taps(), tapsBefore + 1);
    EXPECT_EQ(title(c.button), std::string(c.name) + "\nOn");
    EXPECT_TRUE(endsWith(imageOf(c.button), SettingsScene::switchOnImage));
  }
  snapshot("settings-pace");
  // Another visit, after a restart, shows them as the player left them.
  resetServices();
  openOverAnotherScreen();
  EXPECT_EQ(title("buttonFastTurns"), "Fast turns\nOn");
  EXPECT_EQ(title("buttonReducedMotion"), "Reduced motion\nOn");
  tap("buttonFastTurns");
  EXPECT_FALSE(PlayerStats::getFastTurns());
  EXPECT_TRUE(PlayerStats::getReducedMotion()) << "each switch is its own";
}
