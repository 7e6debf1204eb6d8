// The main menu, headless on the fixed clock: paging the world strip, the locked worlds, the
// random level's mission panel, the tutorial across runs, the rating events and Esc.

#include <set>

#include "Level.h"
#include "MainMenuScene.h"
#include "ScreenFixture.h"
#include "ScreenKit.h"
#include "engine/Texture.h"

using namespace engine;

namespace {

// Compared in full with the dialog's message, so a change of wording in the game, even of one
// space, has to be made here too.
const char* const lockedMessage =
    "You have not enough Levels Won. You need to clear all the levels in the previous World to unlock this one.";

}  // namespace

// The look-ups go by node name on each call instead of keeping pointers, because a tap can replace
// the whole scene. The 0.4 s waits let the strip and the panels finish sliding, so the checks that
// follow read resting positions.
class MainMenuTest : public ScreenTest {
 protected:
  // One visit to the menu, as the game builds it; the tutorial has slid in (or not) after it.
  void openMenu() {
    show(MainMenuScene::createScene());
    menuScene = running();
    // A fatal assertion in a helper leaves only the helper: the test body goes on with menu()
    // null, which is why worldPage(), tutorialShown() and missionShown() test it first.
    ASSERT_NE(menu(), nullptr) << "no main menu: " << (logLines.empty() ? "" : logLines.back());
    backend.advance(0.4);
  }
  MainMenuScene* menu() const { return findAs<MainMenuScene>("MainMenuScene"); }
  // What the menu shows, or -1 / false once another screen has taken its place.
  int worldPage() const { return menu() ? menu()->getCurrentWorldPage() : -1; }
  // False means either that the panel is down or that the menu is gone, so a test that must tell
  // them apart also checks panelY() or running().
  bool tutorialShown() const { return menu() && menu()->isTutorialShown(); }
  bool missionShown() const { return menu() && menu()->isMissionShown(); }
  void closeTutorial() {
    tap("buttonTutorialOK");
    backend.advance(0.4);
  }
  Button* button(const std::string& name) const { return findAs<Button>(name); }
  // The world shown in the middle of the strip, by where the strip stands.
  float stripX() const { return find("worldsMenu") ? find("worldsMenu")->getPositionX() : 1e9f; }
  // The wait after each tap is needed: the menu ignores taps while the strip moves, so without it
  // several taps in a row would turn a single page.
  void page(const std::string& which, int times) {
    for (int i = 0; i < times; ++i) {
      ASSERT_NE(button(which), nullptr) << which << " (the menu is gone)";
      press(button(which));
      release(button(which));
      backend.advance(0.4);
    }
  }
  // A missing panel gives a height far from both resting places, 960 and 3960, so a position check
  // fails instead of reading through null.
  float panelY(const std::string& name) const { return find(name) ? find(name)->getPositionY() : -1e9f; }

  // The scene of the latest openMenu(), used only for comparison with running(): equal means the
  // menu is still up, different means that another screen has opened.
  Scene* menuScene = nullptr;
};

TEST_F(MainMenuTest, FreshMenuPagesOneWorldAtATimeAndHidesTheButtonAtEachEnd) {
  freshInstall();
  openMenu();
  closeTutorial();
  EXPECT_EQ(worldPage(), 1);
  // Hidden means opacity 0 and disabled, not removed: button() still finds the node, which lets
  // page() press the spent button further down.
  EXPECT_EQ(button("buttonBack")->getOpacity(), 0);
  EXPECT_FALSE(button("buttonBack")->isEnabled());
  EXPECT_EQ(button("buttonNext")->getOpacity(), 255);
  EXPECT_TRUE(button("buttonNext")->isEnabled());
  snapshot("main-menu");

  page("buttonNext", 3);
  EXPECT_EQ(worldPage(), 4);
  // Each page shifts the strip by 1000 to the left, so world n rests at -(n - 1) * 1000: world 4
  // gives -3000 and world 1 gives 0.
  EXPECT_FLOAT_EQ(stripX(), -3000);
  EXPECT_EQ(button("buttonNext")->getOpacity(), 0);
  EXPECT_FALSE(button("buttonNext")->isEnabled());
  EXPECT_EQ(button("buttonBack")->getOpacity(), 255);
  EXPECT_TRUE(button("buttonBack")->isEnabled());
  // A disabled button takes no touch: the strip stays on world 4.
  page("buttonNext", 1);
  EXPECT_FLOAT_EQ(stripX(), -3000);

  page("buttonBack", 3);
  EXPECT_EQ(worldPage(), 1);
  EXPECT_FLOAT_EQ(stripX(), 0);
  EXPECT_EQ(button("buttonBack")->getOpacity(), 0);
  EXPECT_FALSE(button("buttonBack")->isEnabled());
  EXPECT_EQ(button("buttonNext")->getOpacity(), 255);
  EXPECT_TRUE(button("buttonNext")->isEnabled());
}

TEST_F(MainMenuTest, TapsDuringAStripMoveAreIgnored) {
  freshInstall();
  openMenu();
  closeTutorial();
  press(button("buttonNext"));
  release(button("buttonNext"));
  backend.stepFrames(5);
  // Five frames in, the first move is still under way. If these taps counted or were queued, two
  // forward and one back would end on world 3; ignored, they leave the strip on world 2.
  for (const char* which : {"buttonNext", "buttonNext", "buttonBack"}) {
    press(button(which));
    release(button(which));
  }
  backend.advance(0.4);
  EXPECT_EQ(worldPage(), 2);
  EXPECT_FLOAT_EQ(stripX(), -1000);
  // Once the move is over the next tap pages again.
  page("buttonNext", 1);
  EXPECT_EQ(worldPage(), 3);
  EXPECT_FLOAT_EQ(stripX(), -2000);
}

TEST_F(MainMenuTest, WorldsTwoAndThreeOpenOnlyOnceThePreviousWorldIsCleared) {
  struct Case {
    int highestUnlocked, world;
    bool opens;
  };
  // The cases sit on both sides of each limit: 36 keeps world 2 shut and 37 opens it, 72 keeps
  // world 3 shut and 73 opens it. The pair 37 and world 3 shows that an open world 2 does not open
  // the next one.
  for (const Case c : {Case{36, 2, false}, Case{37, 2, true}, Case{37, 3, false}, Case{72, 3, false},
                       Case{73, 3, true}, Case{108, 3, true}}) {
    SCOPED_TRACE("highest unlocked " + std::to_string(c.highestUnlocked) + ", world " + std::to_string(c.world));
    resetServices();
    // Here true means that the tutorial stays away, the value its never-show-again button stores.
    // The strip is then free to tap without closeTutorial().
    SettingsStore::shared().setBool(PlayerStats::kTutorialShow, true);
    freshInstall();
    SettingsStore::shared().setInt(PlayerStats::kHighestUnlockedLevel, c.highestUnlocked);
    // Set beforehand so that both outcomes show: opening a world must clear the flag, while a
    // locked world must leave it as it was.
    PlayerStats::saveRandomLevel(true);
    Dialogs::shared().clearHistory();
    openMenu();
    page("buttonNext", c.world - 1);
    tap(c.world == 2 ? "buttonWorld02" : "buttonWorld03");
    if (c.opens) {
      EXPECT_FALSE(Dialogs::shared().isShowing());
      backend.advance(0.4);
      EXPECT_NE(running(), menuScene) << "the world map was not opened";
      EXPECT_EQ(Worlds::Number, c.world);
      EXPECT_FALSE(PlayerStats::getIsRandomLevel());
    } else {
      ASSERT_TRUE(Dialogs::shared().isShowing());
      EXPECT_EQ(Dialogs::shared().current()->title, "World Locked");
      EXPECT_EQ(Dialogs::shared().current()->message, lockedMessage);
      EXPECT_EQ(Dialogs::shared().current()->buttons, std::vector<std::string>{"OK"});
      EXPECT_TRUE(Dialogs::shared().answer(0));
      backend.advance(0.4);
      EXPECT_EQ(running(), menuScene);
      // The case before 37 and world 3 ends with Worlds::Number at 2, so 1 here depends on the
      // steps at the top of the loop putting it back, as well as on the refused tap not changing
      // it.
      EXPECT_EQ(Worlds::Number, 1);
      EXPECT_TRUE(PlayerStats::getIsRandomLevel());
    }
  }
}

TEST_F(MainMenuTest, WorldFourAnnouncesALevelDrawnFromAllLevelsWhateverTheProgress) {
  freshInstall();
  openMenu();
  closeTutorial();
  page("buttonNext", 3);
  std::set<int> drawn;
  for (int visit = 0; visit < 12; ++visit) {
    tap("buttonWorld04");
    backend.advance(0.4);
    ASSERT_TRUE(missionShown());
    // The panel rests at 960 when up and at 3960 when put away. Checking the height besides
    // missionShown() proves that the slide has ended, not only that the menu's state has changed.
    EXPECT_FLOAT_EQ(panelY("popupMissionLayer"), 960);
    const int level = PlayerStats::getCurrentLevel();
    drawn.insert(level);
    ASSERT_GE(level, 1);
    ASSERT_LE(level, Worlds::numberOfLevels);
    EXPECT_TRUE(PlayerStats::getIsRandomLevel());
    EXPECT_EQ(Worlds::Number, 4);
    EXPECT_EQ(text("missionTitle"), "Level " + std::to_string(level)) << "the panel names the level drawn";
    const int kind = PlayerStats::getCurrentCollectableType();
    EXPECT_GE(kind, 1);
    EXPECT_LE(kind, CookieType::numberOfKinds);

    // The expected text comes from the level's own file, so the test holds for whichever level is
    // drawn and follows changes to the level data. The grids are there for the constructor; only
    // the goals are read.
    Level goals(std::make_shared<Level::CookieGrid>(9, 9), std::make_shared<Level::TileGrid>(9, 9),
                "Levels/Level_" + std::to_string(level) + ".json");
    ASSERT_TRUE(goals.isValid()) << level;
    // A level without a collectable goal has no collect line: its score line moves up.
    const std::string scoreLine = "Earn a minimum of " + std::to_string(goals.getTargetScore()) + " points.";
    if (goals.getCollectableTarget() > 0) {
      EXPECT_EQ(text("popupMissionText1"),
                "Collect at least " + std::to_string(goals.getCollectableTarget()) + " chains of this candy.");
      EXPECT_EQ(text("popupMissionText2"), scoreLine);
    } else {
      EXPECT_EQ(text("popupMissionText1"), scoreLine);
      // One menu serves all twelve visits, so the second line could still hold the score of an
      // earlier level unless the panel empties it.
      EXPECT_EQ(text("popupMissionText2"), "");
    }
    auto* line = findAs<Label>("popupMissionText1");
    EXPECT_FLOAT_EQ(line->getWidth(), 400);
    EXPECT_EQ(line->getFontPath(), "res/CarterOne.ttf");
    EXPECT_FLOAT_EQ(line->getFontSize(), 35);
    auto* candy = findAs<Sprite>("collectableCandyType");
    ASSERT_TRUE(candy->hasImage());
    EXPECT_EQ(candy->getSpriteFrame()->texture->getPath(), "GameTextures.png");
    if (visit == 0) snapshot("main-menu-mission");

    tap("buttonMissionCancle");
    backend.advance(0.4);
    EXPECT_FALSE(missionShown());
    EXPECT_FLOAT_EQ(panelY("popupMissionLayer"), 3960);
    // The drawn level stays the coming one until another button changes it.
    EXPECT_EQ(PlayerStats::getCurrentLevel(), level);
    EXPECT_TRUE(PlayerStats::getIsRandomLevel());
  }
  // Draws may repeat, so twelve visits need to give only seven different levels.
  EXPECT_GT(drawn.size(), 6u);
  EXPECT_GT(*drawn.rbegin(), PlayerStats::getHighestUnlockedLevel()) << "only unlocked levels were drawn";
}

TEST_F(MainMenuTest, CancelThenWorldOneLeavesTheRandomLevelBehind) {
  freshInstall();
  openMenu();
  closeTutorial();
  page("buttonNext", 3);
  tap("buttonWorld04");
  backend.advance(0.4);
  tap("buttonMissionCancle");
  backend.advance(0.4);
  // These two must hold first: a flag already false and a world already 1 would let the checks
  // after the press pass without the button doing anything.
  ASSERT_TRUE(PlayerStats::getIsRandomLevel());
  ASSERT_EQ(Worlds::Number, 4);
  page("buttonBack", 3);

  press(button("buttonWorld01"));
  EXPECT_FALSE(PlayerStats::getIsRandomLevel()) << "cleared as the finger comes down";
  EXPECT_EQ(Worlds::Number, 1);
  release(button("buttonWorld01"));
  backend.advance(0.4);
  EXPECT_NE(running(), menuScene);
}

TEST_F(MainMenuTest, MissionOkPlaysTheDrawnLevel) {
  freshInstall();
  openMenu();
  closeTutorial();
  page("buttonNext", 3);
  tap("buttonWorld04");
  backend.advance(0.4);
  const int level = PlayerStats::getCurrentLevel();
  tap("buttonMissionOK");
  backend.advance(0.5);
  ASSERT_NE(find("GameScene"), nullptr) << "the play scene did not open";
  // The level was read before OK was tapped, so this fails if OK draws again instead of playing
  // the level the panel announced.
  EXPECT_EQ(PlayerStats::getCurrentLevel(), level);
  EXPECT_TRUE(PlayerStats::getIsRandomLevel());
}

TEST_F(MainMenuTest, APanelThatIsUpKeepsTouchesFromTheMenuBehindIt) {
  freshInstall();
  openMenu();
  // The tutorial covers the strip: a tap on its picture is not a tap on world 1.
  ASSERT_TRUE(tutorialShown());
  backend.tap({540, 980});
  backend.advance(0.4);
  EXPECT_EQ(running(), menuScene);
  closeTutorial();

  page("buttonNext", 3);
  tap("buttonWorld04");
  backend.advance(0.4);
  // Kept for comparison, since a touch that reached the card would draw another level and rewrite
  // the panel's lines, and one that reached the back button would page to world 3.
  const int level = PlayerStats::getCurrentLevel();
  const std::string line = text("popupMissionText1") + text("popupMissionText2");
  backend.tap({540, 980});  // the world-4 card, under the panel
  tap("buttonBack");
  backend.advance(0.4);
  EXPECT_EQ(PlayerStats::getCurrentLevel(), level);
  EXPECT_EQ(text("popupMissionText1") + text("popupMissionText2"), line);
  EXPECT_EQ(worldPage(), 4);

  tap("buttonMissionCancle");
  backend.advance(0.4);
  page("buttonBack", 1);
  EXPECT_EQ(worldPage(), 3) << "the menu takes touches again once the panel is gone";
}

TEST_F(MainMenuTest, TutorialComesBackAtEachRunUntilThePlayerAsksNeverToSeeItAgain) {
  freshInstall();
  openMenu();
  EXPECT_TRUE(tutorialShown());
  EXPECT_FLOAT_EQ(panelY("popupTutorialLayer"), 960);
  snapshot("main-menu-tutorial");
  closeTutorial();
  EXPECT_FLOAT_EQ(panelY("popupTutorialLayer"), 3960);
  EXPECT_FALSE(SettingsStore::shared().getBool(PlayerStats::kTutorialShow, false));

  // No freshInstall() here: what the player chose has to come from the stored settings, as it does
  // in a real second run.
  resetServices();  // the next run of the game
  openMenu();
  EXPECT_TRUE(tutorialShown()) << "OK closes it for this visit only";
  press(button("buttonTutorialNeverShowAgain"));
  EXPECT_TRUE(SettingsStore::shared().getBool(PlayerStats::kTutorialShow, false)) << "stored as the finger comes down";
  release(button("buttonTutorialNeverShowAgain"));
  backend.advance(0.4);
  EXPECT_FLOAT_EQ(panelY("popupTutorialLayer"), 3960);

  resetServices();
  openMenu();
  EXPECT_FALSE(tutorialShown());
  EXPECT_FLOAT_EQ(panelY("popupTutorialLayer"), 3960);
}

TEST_F(MainMenuTest, TutorialPiecesAreAllOneKindAndLeaveTheBoardsOfASeedAlone) {
  freshInstall();
  std::set<std::string> kindsSeen;
  for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    Random::shared().seed(seed);
    // The first number after seeding is the reference. Seeding again and building the menu must
    // leave that same number next; a single draw by the menu from this generator would shift the
    // sequence.
    const int firstDraw = Random::shared().nextInt(1, 1000000);
    Random::shared().seed(seed);
    openMenu();
    EXPECT_EQ(Random::shared().nextInt(1, 1000000), firstDraw) << "the menu drew from the board's generator";

    std::set<std::string> images;
    int candies = 0;
    for (const auto& child : find("popupTutorialLayer")->getChildren()) {
      if (child->getName() != "Candy") continue;
      auto* candy = dynamic_cast<Sprite*>(child.get());
      ASSERT_TRUE(candy && candy->hasImage());
      images.insert(candy->getSpriteFrame()->texture->getPath());
      ++candies;
    }
    EXPECT_GE(candies, 3);
    ASSERT_EQ(images.size(), 1u) << "seed " << seed;
    const std::string image = *images.begin();
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(image.rfind("res/Sprites/", 0), 0u) << image;
    EXPECT_NE(image.find("-Highlighted@3x.png"), std::string::npos) << image;
    kindsSeen.insert(image);
  }
  EXPECT_GT(kindsSeen.size(), 1u) << "the kind is drawn, not fixed";
}

TEST_F(MainMenuTest, EachBuildOfTheMenuCountsOneSignificantEvent) {
  freshInstall();
  // Only the difference counts, so events counted before this point do not matter.
  const int before = RateMyApp::Instance()->eventsCounted();
  openMenu();
  EXPECT_EQ(RateMyApp::Instance()->eventsCounted(), before + 1);
  closeTutorial();
  page("buttonNext", 2);
  EXPECT_EQ(RateMyApp::Instance()->eventsCounted(), before + 1) << "paging is not a visit";
  openMenu();
  EXPECT_EQ(RateMyApp::Instance()->eventsCounted(), before + 2);
}

TEST_F(MainMenuTest, EscClosesThePanelThatIsUpElseAsksBeforeQuitting) {
  freshInstall();
  openMenu();
  ASSERT_TRUE(tutorialShown());
  EXPECT_TRUE(backend.pressBack());
  backend.advance(0.4);
  EXPECT_FALSE(tutorialShown());
  EXPECT_FLOAT_EQ(panelY("popupTutorialLayer"), 3960);
  EXPECT_FALSE(Dialogs::shared().isShowing());

  page("buttonNext", 3);
  tap("buttonWorld04");
  backend.advance(0.4);
  EXPECT_TRUE(backend.pressBack());
  backend.advance(0.4);
  EXPECT_FALSE(missionShown());
  EXPECT_FLOAT_EQ(panelY("popupMissionLayer"), 3960);
  EXPECT_FALSE(Dialogs::shared().isShowing());

  // Nothing up: the player is asked; Esc again answers Cancel and the game goes on.
  Dialogs::shared().setStyle(screens::dialogStyle());
  EXPECT_TRUE(backend.pressBack());
  ASSERT_TRUE(Dialogs::shared().isShowing());
  snapshot("main-menu-quit");
  EXPECT_EQ(Dialogs::shared().current()->title, "Quit Nibblebox?");
  EXPECT_EQ(Dialogs::shared().current()->buttons, (std::vector<std::string>{"Cancel", "Quit"}));
  // The open dialog gets this Esc before the menu does: it closes as Cancel instead of the menu
  // asking a second time.
  EXPECT_TRUE(backend.pressBack());
  EXPECT_FALSE(Dialogs::shared().isShowing());
  // Gives a quit that was wrongly asked for time to show before isEnding() is read.
  backend.stepFrames(2);
  EXPECT_FALSE(Director::shared().isEnding());
  EXPECT_EQ(running(), menuScene);

  EXPECT_TRUE(backend.pressBack());
  ASSERT_TRUE(Dialogs::shared().isShowing());
  // Answers are indexes into the button list checked above: 0 is Cancel, 1 is Quit.
  EXPECT_TRUE(Dialogs::shared().answer(1));
  EXPECT_TRUE(Director::shared().isEnding());
}
