// The rating prompt on the desktop: its rules on a fixed clock, the dialog's three answers and
// what each does to later prompts, and what a restart keeps.

#include "RateMyApp.h"
#include "ReviewPrompt.h"
#include "LoginScene.h"
#include "ScreenFixture.h"
#include "ScreenKit.h"
#include "ServicesConfig.h"

using namespace engine;

namespace {
// The test clock and the stored launch time count in seconds, so one day is 86400.
constexpr std::int64_t day = 24 * 60 * 60;
constexpr std::int64_t firstLaunch = 1700000000;  // a November morning in 2023
}  // namespace

// The fixture owns the clock. Each test moves now forward by hand and then sends events, since the
// prompt is expected to appear on an event and not merely because time has passed.
class ReviewPromptTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    startRun();
  }
  void TearDown() override {
    // Back to the default settings, because a test here overwrites the store page address in this
    // shared object.
    ServicesConfig::shared() = ServicesConfig();
    ScreenTest::TearDown();
  }

  // One run of the program: RateMyApp with the desktop prompt on the test's clock.
  void startRun() {
    // The lambda reads the member on each call, so a later change to now is seen by the provider
    // already installed.
    RateMyApp::Instance()->setProvider(std::make_unique<DesktopReviewPrompt>(ReviewPromptRules{}, [this] { return now; }));
    RateMyApp::Instance()->Init();
  }
  void restart() {
    // now is left alone, so the new run starts at the moment the old one ended and only what was
    // stored carries over.
    resetServices();
    ASSERT_TRUE(backend.open({}));
    startRun();
  }
  // A new player: nothing stored, first launch now.
  void newPlayer() {
    resetServices();
    // The empty suffix is the database itself. The other two are SQLite's companion files, which
    // go too so that no earlier write comes back from them. Removing a file that is absent is no
    // error.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(directory) / (std::string(SettingsStore::fileName) + suffix));
    now = firstLaunch;
    startRun();
  }
  void events(int count) {
    for (int i = 0; i < count; ++i) RateMyApp::Instance()->incrementUserEvent();
  }
  bool prompting() const {
    // Null when no dialog is up. The title is compared so that some other dialog does not pass for
    // the prompt.
    const AlertSpec* up = Dialogs::shared().current();
    return up && up->title == DesktopReviewPrompt::title;
  }
  long prompts() const { return count("RateMyApp: onDisplayAlert"); }

  std::int64_t now = firstLaunch;
};

TEST_F(ReviewPromptTest, PromptsAfterEnoughEventsAndDaysSinceTheFirstLaunch) {
  struct Case {
    const char* name;
    int eventsBefore;         // on the first day
    std::int64_t later;       // then the clock moves on by this
    int eventsAfter;
    bool prompted;
  };
  // Both limits are met exactly and missed narrowly: 4 events against 5, and 259199 seconds
  // against 259200. Early events count as well, so 4 on the first day and 1 after three days make
  // a prompt.
  const Case cases[] = {
      {"four events after a week", 0, 7 * day, 4, false},
      {"five events on the first day", 5, 0, 0, false},
      {"five events a second short of three days", 0, 3 * day - 1, 5, false},
      {"five events three days on", 0, 3 * day, 5, true},
      {"four early events and one three days on", 4, 3 * day, 1, true},
      {"thirty events a month on", 0, 30 * day, 30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newPlayer();
    logLines.clear();
    events(c.eventsBefore);
    now += c.later;
    events(c.eventsAfter);
    EXPECT_EQ(prompting(), c.prompted);
    EXPECT_EQ(prompts(), c.prompted ? 1 : 0) << "one prompt, however many events follow it";
    EXPECT_EQ(RateMyApp::Instance()->eventsCounted(), c.eventsBefore + c.eventsAfter);
    // Takes down a prompt still open, or the next case would find it.
    Dialogs::shared().reset();
  }
}

TEST_F(ReviewPromptTest, RemindMeLaterWaitsTwoMoreDaysAndTheBackKeyOnlyPutsTheQuestionOff) {
  // Over a screen and in the game's look, as a player meets it.
  show(LoginScene::createScene());
  engine::Dialogs::shared().setStyle(screens::dialogStyle());
  now += 3 * day;
  events(5);
  ASSERT_TRUE(prompting());
  backend.stepFrames(1);
  snapshot("rating-prompt");
  ASSERT_EQ(Dialogs::shared().current()->buttons, (std::vector<std::string>{"Remind me later", "Rate", "No, thanks"}));
  EXPECT_TRUE(backend.pressBack());  // the engine answers a dialog's back key with its first button
  EXPECT_FALSE(prompting());
  EXPECT_EQ(count("RateMyApp: onRemindLater"), 1);
  EXPECT_EQ(count("RateMyApp: onRate"), 0);
  EXPECT_TRUE(backend.openedUrls.empty());

  // The wait runs from the answer, not from the first launch. One second short of two days, three
  // further events bring nothing; the next second completes the wait.
  now += 2 * day - 1;
  events(3);
  EXPECT_FALSE(prompting());
  now += 1;
  events(1);
  ASSERT_TRUE(prompting());
  EXPECT_EQ(prompts(), 2);

  // Remind later once more, and a restart in between: the wait is kept.
  ASSERT_TRUE(Dialogs::shared().answer(DesktopReviewPrompt::RemindLater));
  restart();
  // One day after the answer is too early even in a new run. Had the restart lost the wait, this
  // event would prompt, as the event and day limits are long met.
  now += day;
  events(1);
  EXPECT_FALSE(prompting());
  now += day;
  events(1);
  EXPECT_TRUE(prompting());
  // 5 + 3 + 1 before the restart and 1 + 1 after it.
  EXPECT_EQ(RateMyApp::Instance()->eventsCounted(), 11);
}

TEST_F(ReviewPromptTest, RateAndNoThanksOnThePromptEndThePromptsForGoodEvenAfterARestart) {
  struct Case {
    const char* button;  // the dialog's button the player taps
    const char* heard;
    std::vector<std::string> opened;  // only "Rate" leads to the store page
  };
  const Case cases[] = {
      {"button1", "RateMyApp: onRate", {"https://store.example/nibblebox"}},
      {"button2", "RateMyApp: onDeclineToRate", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heard);
    newPlayer();
    ASSERT_TRUE(backend.open({}));
    backend.openedUrls.clear();
    ServicesConfig::shared().storePageUrl = "https://store.example/nibblebox";
    now += 3 * day;
    events(5);
    ASSERT_TRUE(prompting());
    // Taps the real button in the dialog, so the path from touch to answer is covered too.
    Node* answer = GameHelper::findNodeQuietly(Dialogs::shared().overlay(), c.button);
    ASSERT_NE(answer, nullptr);
    tap(answer);
    EXPECT_FALSE(prompting());
    EXPECT_EQ(count(c.heard), 1);
    EXPECT_EQ(backend.openedUrls, c.opened);

    // Time and events far beyond every limit, in this run and the next, so only the stored answer
    // can hold the prompt back.
    now += 100 * day;
    events(20);
    restart();
    events(20);
    EXPECT_FALSE(prompting());
    EXPECT_EQ(prompts(), 1);
    logLines.clear();
    Dialogs::shared().reset();
  }
}

TEST_F(ReviewPromptTest, TheRateButtonOfTheGameRatesWithoutAPromptAndEndsThePrompts) {
  RateMyApp::Instance()->rate();
  EXPECT_EQ(backend.openedUrls, (std::vector<std::string>{ServicesConfig::shared().storePageUrl}));
  // Ten days and ten events would be enough for a prompt had the player not rated.
  now += 10 * day;
  events(10);
  EXPECT_FALSE(prompting());
  EXPECT_EQ(prompts(), 0);
}

TEST_F(ReviewPromptTest, ARestartKeepsTheEventsAndTheFirstLaunch) {
  events(3);
  restart();
  now += 3 * day;
  EXPECT_EQ(RateMyApp::Instance()->eventsCounted(), 3);
  // 3 stored events and 2 new ones reach the 5 needed; the second run's 2 alone would not.
  events(2);
  EXPECT_TRUE(prompting()) << "five events over two runs, three days after the first launch";
}

TEST_F(ReviewPromptTest, AStoredTimeThatIsNotATimeCountsAsNeverWritten) {
  SettingsStore::shared().setString(DesktopReviewPrompt::keyFirstLaunch, "soon");
  restart();
  EXPECT_TRUE(loggedContaining("kRateMyAppFirstLaunchTime \"soon\" is not a time"));
  // The replacement is written as the run starts, before any event.
  EXPECT_EQ(SettingsStore::shared().getString(DesktopReviewPrompt::keyFirstLaunch, ""), std::to_string(now));
  events(5);
  EXPECT_FALSE(prompting()) << "the first launch is taken as now";
  now += 3 * day;
  events(1);
  EXPECT_TRUE(prompting());
}

TEST_F(ReviewPromptTest, AnAnswerAfterThePromptIsGoneIsDropped) {
  now += 3 * day;
  events(5);
  ASSERT_TRUE(prompting());
  // The dialog stays up after its owner is gone. It still accepts an answer, but that must neither
  // reach the deleted prompt nor open the store page.
  RateMyApp::deleteInstance();
  EXPECT_TRUE(Dialogs::shared().answer(DesktopReviewPrompt::Rate));
  EXPECT_EQ(count("RateMyApp: onRate"), 0);
  EXPECT_TRUE(backend.openedUrls.empty());
}
