// The world map, headless on the fixed clock: the numbering, locks and stars of each world, the
// mission and locked-level panels, the friends' slots, the Facebook button's wait and its way
// back after a failed login, the mouse wheel and Esc.

#include <fstream>

#include "ButtonLevel.h"
#include "CookieType.h"
#include "GameScene.h"
#include "Level.h"
#include "ScreenFixture.h"
#include "WorldMapScene.h"
#include "engine/MainThreadQueue.h"
#include "engine/ScrollView.h"
#include "engine/Texture.h"

using namespace engine;

namespace {

// The image file a sprite shows, or "" when it shows none.
std::string imageOf(const Sprite* sprite) {
  // Each link can be missing: the sprite itself (a failed cast or lookup is passed straight in),
  // its frame, or the frame's texture. The "" then fails a comparison with a readable message,
  // where following the null pointer would crash the test run.
  if (!sprite || !sprite->getSpriteFrame() || !sprite->getSpriteFrame()->texture) return "";
  return sprite->getSpriteFrame()->texture->getPath();
}

// The button's own image (the engine keeps it as the button's child below the title).
std::string buttonImage(const Button* button) {
  if (!button) return "";
  for (const auto& child : button->getChildren()) {
    // Both conditions are needed: the cast skips children that are not sprites, and the negative
    // z-order skips sprites drawn at or above the title's level. The first match decides.
    if (auto* image = dynamic_cast<Sprite*>(child.get()); image && child->getLocalZOrder() < 0) return imageOf(image);
  }
  return "";
}

}  // namespace

// The helpers look their nodes up in the running scene on every call and keep no pointers, because
// opening a map, leaving it or logging in replaces the whole scene.
class WorldMapTest : public ScreenTest {
 protected:
  void openMap(int world) {
    // createScene takes no argument, so the world number travels through this global and must be
    // set before the scene is built.
    Worlds::Number = world;
    show(WorldMapScene::createScene());
    // A fatal failure here leaves openMap but not the test that called it.
    ASSERT_NE(map(), nullptr) << "no world map: " << (logLines.empty() ? "" : logLines.back());
  }
  WorldMapScene* map() const { return findAs<WorldMapScene>(WorldMapScene::layerName); }
  ScrollView* scrollView() const { return findAs<ScrollView>("New ScrollView"); }

  // The controllers of the map, in the order of the places (bottom of the map first).
  std::vector<ButtonLevel*> levelButtons() const {
    // The order of the children is the order of the result: section by section, place by place.
    // Without a map on screen the list is empty.
    std::vector<ButtonLevel*> out;
    if (!scrollView()) return out;
    for (const auto& section : scrollView()->getChildren()) {
      for (const auto& place : section->getChildren()) {
        // A place without a controller adds a null entry instead of being skipped, so index i
        // still belongs to place i. Callers have to check for null.
        out.push_back(dynamic_cast<ButtonLevel*>(place->getChildByName(ButtonLevel::nodeName)));
      }
    }
    return out;
  }
  ButtonLevel* levelButton(int level) const {
    for (ButtonLevel* button : levelButtons()) {
      // Null entries are passed over. A level of another world gives nullptr, such as level 37
      // while world 1 is shown.
      if (button && button->getLevel() == level) return button;
    }
    return nullptr;
  }
  // Scrolls the map so that the level's place is in the middle of the view, then taps it.
  void tapLevel(int level) {
    ButtonLevel* button = levelButton(level);
    ASSERT_NE(button, nullptr) << "no button for level " << level;
    Node* place = button->getParent();
    // Taking the container's own offset away makes the height independent of the present scroll.
    // With the place at world height 1500 and the container at -200, this gives 1700; the
    // container then goes to 880 - 1700 = -820, and the place lands at 1700 - 820 = 880.
    const float inContainer = place->getParent()->convertToWorldSpace(place->getPosition()).y -
                              scrollView()->getInnerContainer()->getPositionY();
    scrollView()->setInnerContainerPosition({0, 880 - inContainer});
    backend.stepFrames(1);
    tap(button->getButton());
    // onScreen compares the height exactly, so the panel has to come to rest before the caller
    // looks at it.
    backend.advance(0.4);
  }
  // A panel that does not exist reports a height no panel has. Both the shown height, 960, and the
  // hidden one, 3960, then fail to match, with no null pointer followed.
  float panelY(const std::string& name) const { return find(name) ? find(name)->getPositionY() : -1e9f; }
  // Exact equality is meant: a panel still on its way does not count as shown.
  bool onScreen(const std::string& panel) const { return panelY(panel) == 960; }
  // The scroll view and what it holds take touches again.
  bool mapTakesTouches() const {
    const auto buttons = levelButtons();
    // The emptiness check must come before front(). The first level's button stands for the
    // others, which are not looked at one by one.
    return scrollView() && !scrollView()->isPaused() && !buttons.empty() && !buttons.front()->getButton()->isPaused();
  }

  // Written straight into the store: the game itself only ever raises it.
  void unlockUpTo(int level) {
    // The fresh install is part of this helper, so whatever else a test stores, such as stars, has
    // to come after this call and before openMap.
    freshInstall();
    SettingsStore::shared().setInt(PlayerStats::kHighestUnlockedLevel, level);
  }
};

TEST_F(WorldMapTest, EachWorldNumbersItsButtonsUpwardsAndGivesThemItsLook) {
  struct Case {
    int world;
    int first;
    std::string look, background;
  };
  // A world's first level is (world - 1) * 36 + 1: world 3 starts at 2 * 36 + 1 = 73 and ends at
  // 108.
  for (const Case& c : std::vector<Case>{{1, 1, "creator/ButtonWorld01Level.png", "creator/BackgroundMap01.png"},
                                         {2, 37, "creator/ButtonWorld02Level.png", "creator/BackgroundMap02.png"},
                                         {3, 73, "creator/ButtonWorld03Level.png", "creator/BackgroundMap03.png"}}) {
    SCOPED_TRACE("world " + std::to_string(c.world));
    freshInstall();
    openMap(c.world);
    const auto buttons = levelButtons();
    // Fatal, because the code below reads front() and buttons[1] without checking the size again.
    ASSERT_EQ(buttons.size(), 36u);
    for (size_t i = 0; i < buttons.size(); ++i) {
      const int expected = c.first + static_cast<int>(i);
      ASSERT_NE(buttons[i], nullptr);
      EXPECT_EQ(buttons[i]->getLevel(), expected);
      EXPECT_EQ(buttons[i]->getButton()->getTitleText(), std::to_string(expected));
      EXPECT_EQ(buttonImage(buttons[i]->getButton()), c.look);
    }
    // Level one of the world is drawn at the bottom, the last at the top: the road reads upwards.
    EXPECT_LT(centreOf(buttons.front()->getButton()).y, centreOf(buttons[1]->getButton()).y);
    EXPECT_EQ(text("worldTitle"), "World " + std::to_string(c.world));
    for (const auto& section : scrollView()->getChildren()) {
      EXPECT_EQ(imageOf(dynamic_cast<Sprite*>(section.get())), c.background) << section->getName();
    }
    // The map opens at its bottom, on the world's first levels.
    EXPECT_FLOAT_EQ(scrollView()->getInnerContainerPosition().y, 0);
    if (c.world == 1) snapshot("world-map-1");
  }
}

TEST_F(WorldMapTest, AWorldWithoutAMapShowsTheMainMenu) {
  // The numbers on either side of the worlds that have a map, 1 to 3.
  for (int world : {4, 0}) {
    SCOPED_TRACE("world " + std::to_string(world));
    freshInstall();
    // openMap asserts that a map appears, which is just what must not happen here, so its two
    // steps are done by hand.
    Worlds::Number = world;
    show(WorldMapScene::createScene());
    EXPECT_EQ(map(), nullptr) << "a map of levels that do not exist";
    EXPECT_NE(find("MainMenuScene"), nullptr);
    EXPECT_TRUE(loggedContaining("world " + std::to_string(world) + " has no map"));
  }
}

TEST_F(WorldMapTest, LevelsUpToTheHighestUnlockedOneAreOpenAndTheRestLocked) {
  struct Case {
    int world, highest, level;
    bool unlocked;
  };
  // A level is open when its number is at most the highest unlocked one, whichever world it lies
  // in. The rows sit on both sides of that limit and at the worlds' edges: with 36 reached, the
  // last level of world 1 is open while 37, the first of world 2, is still locked.
  for (const Case& c : std::vector<Case>{{1, 35, 36, false},
                                         {1, 36, 36, true},
                                         {2, 36, 37, false},
                                         {2, 37, 37, true},
                                         {2, 37, 38, false},
                                         {2, 71, 72, false},
                                         {2, 72, 72, true},
                                         {2, 40, 40, true},
                                         {2, 40, 41, false}}) {
    SCOPED_TRACE("world " + std::to_string(c.world) + ", highest " + std::to_string(c.highest) + ", level " +
                 std::to_string(c.level));
    unlockUpTo(c.highest);
    openMap(c.world);
    ButtonLevel* button = levelButton(c.level);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->isUnlocked(), c.unlocked);
    // Comparing two booleans covers both directions: a locked level must have the lock, and an
    // open one must not.
    EXPECT_EQ(button->getParent()->getChildByName("buttonLock") != nullptr, !c.unlocked) << "the lock image";
  }
}

TEST_F(WorldMapTest, ALockedLevelShowsTheLockedPanelAndOkGivesTheMapBack) {
  unlockUpTo(40);
  // The number of stars comes first and the level second. Level 40 gets none, so the snapshot
  // shows an open level without stars beside three with different results.
  PlayerStats::setStarsAchieved(3, 37);
  PlayerStats::setStarsAchieved(2, 38);
  PlayerStats::setStarsAchieved(1, 39);
  openMap(2);
  for (int level = 37; level <= 72; ++level) EXPECT_EQ(levelButton(level)->isUnlocked(), level <= 40) << level;
  snapshot("world-map-2");

  // 41 is the first level past the stored limit of 40.
  tapLevel(41);
  EXPECT_TRUE(onScreen("popupLevelUnlock"));
  EXPECT_FALSE(onScreen("popupMissionLayer")) << "no mission panel for a locked level";
  EXPECT_EQ(PlayerStats::getCurrentLevel(), 1) << "a locked level does not become the current one";
  EXPECT_FALSE(mapTakesTouches());
  snapshot("world-map-locked");

  // Closing the panel must also lift the pause on the map, or the tap on level 40 further down
  // would reach nothing.
  tap("buttonOK");
  backend.advance(0.4);
  EXPECT_FLOAT_EQ(panelY("popupLevelUnlock"), 3960);
  EXPECT_TRUE(mapTakesTouches());
  // An open level next to it still opens its mission panel.
  tapLevel(40);
  EXPECT_TRUE(onScreen("popupMissionLayer"));
  EXPECT_EQ(PlayerStats::getCurrentLevel(), 40);
}

TEST_F(WorldMapTest, StarsShowTheStoredResultAndNoImageForNone) {
  unlockUpTo(5);
  const std::vector<int> stored = {0, 1, 2, 3};  // levels 1 to 4
  // Index i holds the result of level i + 1, so level 3 has two stars and must show
  // creator/Stars2.png. The zero is stored explicitly, so a written 0 is what gets tested, not a
  // missing entry.
  for (size_t i = 0; i < stored.size(); ++i) PlayerStats::setStarsAchieved(stored[i], static_cast<int>(i) + 1);
  openMap(1);
  for (size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE("level " + std::to_string(i + 1) + " with " + std::to_string(stored[i]) + " stars");
    ButtonLevel* button = levelButton(static_cast<int>(i) + 1);
    // The stars hang on the place, beside the controller, which is why the search starts from the
    // parent.
    Node* starsNode = button->getParent()->getChildByName("stars");
    if (stored[i] == 0) {
      EXPECT_EQ(starsNode, nullptr) << "no stars image for a level without stars";
      EXPECT_EQ(button->getStars(), nullptr);
    } else {
      ASSERT_NE(starsNode, nullptr);
      EXPECT_EQ(imageOf(dynamic_cast<Sprite*>(starsNode)), "creator/Stars" + std::to_string(stored[i]) + ".png");
    }
  }
}

TEST_F(WorldMapTest, TheMissionPanelNamesTheLevelsGoalsAndCancelKeepsWhatItDrew) {
  unlockUpTo(5);
  openMap(1);
  tapLevel(5);
  ASSERT_TRUE(onScreen("popupMissionLayer"));
  EXPECT_FALSE(mapTakesTouches()) << "the map is paused under the panel";
  EXPECT_EQ(text("missionTitle"), "Level 5");
  // The expected texts are built from the level file itself, so changing the goals of level 5 does
  // not break the test. The load is checked first, since the numbers of an invalid level would
  // mean nothing.
  Level level(std::make_shared<Level::CookieGrid>(9, 9), std::make_shared<Level::TileGrid>(9, 9), "Levels/Level_5.json");
  ASSERT_TRUE(level.isValid());
  // A level without a collectable goal has no collect line: its score line moves up.
  const std::string scoreLine = "Earn a minimum of " + std::to_string(level.getTargetScore()) + " points.";
  if (level.getCollectableTarget() > 0) {
    EXPECT_EQ(text("popupMissionTextLine1"),
              "Collect at least " + std::to_string(level.getCollectableTarget()) + " chains of this candy");
    EXPECT_EQ(text("popupMissionTextLine2"), scoreLine);
  } else {
    EXPECT_EQ(text("popupMissionTextLine1"), scoreLine);
    EXPECT_EQ(text("popupMissionTextLine2"), "");
  }
  // Checked after both branches: the second line keeps its width even when its text is empty.
  EXPECT_FLOAT_EQ(findAs<Label>("popupMissionTextLine1")->getWidth(), 400);
  EXPECT_FLOAT_EQ(findAs<Label>("popupMissionTextLine2")->getWidth(), 400);
  // The test cannot foresee which candy comes up, so it reads the stored kind after the panel has
  // opened and checks its range before building a CookieType from it. The same value has to be
  // there after the cancel.
  const int kind = PlayerStats::getCurrentCollectableType();
  ASSERT_GE(kind, 1);
  ASSERT_LE(kind, 6);
  EXPECT_EQ(findAs<Sprite>("collectableCandyType")->getSpriteFrame(),
            SpriteFrameCache::shared().getSpriteFrameByName(CookieType(kind).highlightedSpriteName() + "@3x.png"));
  for (const char* decoration : {"collectableCandyType2", "collectableCandyType3"}) {
    // rfind with position 0 can match only at the very start, so a result of 0 means that the path
    // begins with this folder.
    EXPECT_EQ(imageOf(findAs<Sprite>(decoration)).rfind("res/Sprites/", 0), 0u) << decoration << " comes from a file";
  }
  snapshot("world-map-mission");

  tap("buttonMissionCancle");
  backend.advance(0.4);
  EXPECT_FLOAT_EQ(panelY("popupMissionLayer"), 3960);
  EXPECT_TRUE(mapTakesTouches());
  EXPECT_EQ(PlayerStats::getCurrentLevel(), 5);
  EXPECT_EQ(PlayerStats::getCurrentCollectableType(), kind);
  EXPECT_NE(map(), nullptr) << "cancel stays on the map";
}

TEST_F(WorldMapTest, OkPlaysTheLevelOfThePanelAndHomeGoesToTheMainMenu) {
  unlockUpTo(3);
  openMap(1);
  tapLevel(3);
  tap("buttonMissionOK");
  backend.advance(0.1);
  EXPECT_NE(map(), nullptr) << "the fade to play takes 0.4 s";
  // Together with the 0.1 s before, at least 0.5 s have passed since the tap, which is longer than
  // the fade.
  backend.advance(0.4);
  auto* game = findAs<GameScene>("GameScene");
  ASSERT_NE(game, nullptr);
  EXPECT_EQ(game->getPlayedLevel(), 3);

  openMap(1);
  tap("buttonBack");
  backend.advance(0.35);
  EXPECT_EQ(map(), nullptr);
  EXPECT_NE(find("MainMenuScene"), nullptr);
}

TEST_F(WorldMapTest, FriendsSlotsShowTheStoredBestLevelsAndTheSavedPictures) {
  freshInstall();
  openMap(1);
  // The places of the empty slots are noted on the first visit, because the checks of the second
  // visit are relative to them.
  std::vector<Vec2> placeholderAt;
  for (int slot = 1; slot <= 3; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    EXPECT_EQ(text("facebookFriendBestLevel" + std::to_string(slot)), "0");
    auto* picture = findAs<Sprite>("facebookUser" + std::to_string(slot));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(imageOf(picture), "creator/FriendPlaceholder.png");
    placeholderAt.push_back(picture->getPosition());
  }

  // Slot 1: the network's large picture; slot 2: a picture far larger than a slot; slot 3: a
  // download that is not a picture at all.
  PlayerStats::saveFacebookFriend("1", "friend-a", 57);
  // All stored values and files must be in place before the second openMap, which builds the slots
  // anew. The stream for slot 3 is a temporary, so its file is written out and closed at the end
  // of its own statement.
  PlayerStats::saveFacebookFriend("2", "friend-b", 12);
  fs::copy_file(assets / "creator/StarFull.png", WorldMapScene::friendPictureFile(1));
  fs::copy_file(assets / "creator/BackgroundMap01.png", WorldMapScene::friendPictureFile(2));
  std::ofstream(WorldMapScene::friendPictureFile(3)) << "<html>not found</html>";
  EXPECT_EQ(WorldMapScene::friendPictureFile(1), directory + "/kFacebookFriendID1.png");
  openMap(1);
  EXPECT_EQ(text("facebookFriendBestLevel1"), "57");
  EXPECT_EQ(text("facebookFriendBestLevel2"), "12");
  EXPECT_EQ(text("facebookFriendBestLevel3"), "0");

  auto* first = findAs<Sprite>("facebookUser1");
  EXPECT_EQ(imageOf(first), WorldMapScene::friendPictureFile(1));
  // A loaded picture is scaled and sits 3 lower than the placeholder did, with its x unchanged.
  EXPECT_FLOAT_EQ(first->getScale(), 0.6f);
  EXPECT_FLOAT_EQ(first->getPositionY(), placeholderAt[0].y - 3);
  EXPECT_FLOAT_EQ(first->getPositionX(), placeholderAt[0].x);

  auto* second = findAs<Sprite>("facebookUser2");
  EXPECT_EQ(imageOf(second), WorldMapScene::friendPictureFile(2));
  // The content size is that of the unscaled picture, so the drawn height is the product of the
  // two.
  EXPECT_LE(second->getContentSize().height * second->getScale(), 130.5f) << "fitted to the slot";

  auto* third = findAs<Sprite>("facebookUser3");
  EXPECT_EQ(imageOf(third), "creator/FriendPlaceholder.png");
  // The unreadable file leaves the slot as it was: the placeholder stays, without the shift of 3
  // that a loaded picture gets.
  EXPECT_FLOAT_EQ(third->getPositionY(), placeholderAt[2].y);
  EXPECT_TRUE(loggedContaining("kFacebookFriendID3.png: cannot load image"));
}

TEST_F(WorldMapTest, LoggedOutTheFacebookButtonStartsTheLoginAndWaitsForItsAnswer) {
  freshInstall();
  openMap(1);
  auto* button = findAs<Button>("buttonFacebookLogInOut");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(text("stateLabel"), "Log In");
  const size_t taps = backend.recorder.countEffects("Sounds/Tap.wav");

  // The button acts as the finger comes down.
  backend.touchDown(0, centreOf(button));
  EXPECT_EQ(backend.recorder.countEffects("Sounds/Tap.wav"), taps + 1);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(text("stateLabel"), "Please wait");
  // Down and up are sent directly so that no frame runs in between. The failed answer is therefore
  // still queued when clear() drops it; otherwise the first advance below would deliver it and
  // bring "Log In" back.
  backend.touchUp(0, centreOf(button));

  // A login takes its time (the social client's answer is held back here): the caption cycles.
  MainThreadQueue::shared().clear();
  // Each 0.3 s adds a dot, and after three dots the caption starts again with one, not with none.
  for (const char* caption : {"Please wait.", "Please wait..", "Please wait...", "Please wait."}) {
    backend.advance(0.3);
    EXPECT_EQ(text("stateLabel"), caption);
    EXPECT_FALSE(button->isEnabled());
  }

  // The player cancels the login: the button is theirs again, to try once more.
  Facebook::Instance()->onLogin(false, "cancelled");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(text("stateLabel"), "Log In");
  // More than three steps of the caption, so an animation still running would have shown itself.
  backend.advance(1.0);
  EXPECT_EQ(text("stateLabel"), "Log In") << "the wait animation is stopped";
  EXPECT_NE(map(), nullptr);
}

TEST_F(WorldMapTest, WithoutASocialClientTheLoginFailsAtOnceAndTheButtonComesBack) {
  freshInstall();
  openMap(1);
  auto* button = findAs<Button>("buttonFacebookLogInOut");
  press(button);
  release(button);
  // Here the queue is left alone, and a single frame is enough to deliver the refusal.
  backend.stepFrames(1);
  EXPECT_TRUE(loggedContaining("Facebook : "));
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(text("stateLabel"), "Log In");
  // Counting the actions shows that the animation has ended, which the caption alone would not
  // prove at this moment.
  EXPECT_EQ(findAs<Label>("stateLabel")->getNumberOfRunningActions(), 0u);
}

TEST_F(WorldMapTest, ALoginThatBringsAPlayerRebuildsTheMapWhileItIsShown) {
  freshInstall();
  openMap(2);
  WorldMapScene* before = map();
  // Called directly, because a login in these tests ends without a player.
  before->loginFinished(true);
  backend.advance(0.05);
  EXPECT_EQ(map(), before) << "a short pause first";
  backend.advance(0.35);
  ASSERT_NE(map(), nullptr);
  // The old pointer serves as an address to compare with and is not followed any more, since its
  // scene has been replaced.
  EXPECT_NE(map(), before) << "a new map";
  // Worlds::Number still holds 2, so the rebuilt map begins at level 37 again.
  EXPECT_EQ(levelButtons().front()->getLevel(), 37);
}

TEST_F(WorldMapTest, TheInviteDialogOpensTheInviteOnlyThroughInvite) {
  freshInstall();
  openMap(1);
  map()->inviteFriends();
  const AlertSpec* dialog = Dialogs::shared().current();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title, "Invite Friends");
  EXPECT_EQ(dialog->message, "Invite friends and get 30 stars.");
  EXPECT_EQ(dialog->buttons, (std::vector<std::string>{"Cancle", "Invite"}));
  EXPECT_EQ(dialog->tag, 100);
  // The answer is an index into the button list above: 0 is "Cancle", 1 is "Invite". Each answer
  // uses up its dialog, so the invite is opened again for the second one.
  Dialogs::shared().answer(0);
  EXPECT_FALSE(loggedContaining("inviting friends")) << "Cancle opens nothing";

  map()->inviteFriends();
  Dialogs::shared().answer(1);
  EXPECT_TRUE(loggedContaining("inviting friends"));
}

TEST_F(WorldMapTest, TheWheelScrollsTheMapButNotUnderAPanel) {
  unlockUpTo(2);
  openMap(1);
  const Vec2 overMap(540, 900);
  // The result tells whether the map moved: turning down at the bottom gives false. Turning up by
  // two notches moves the container down, hence the negative offset, and turning back by two
  // returns it to 0.
  EXPECT_FALSE(backend.wheel(overMap, -1)) << "already at the bottom";
  EXPECT_TRUE(backend.wheel(overMap, 2));
  EXPECT_FLOAT_EQ(scrollView()->getInnerContainerPosition().y, -2 * ScrollView::wheelStep);
  EXPECT_TRUE(backend.wheel(overMap, -2));

  tapLevel(2);
  ASSERT_TRUE(onScreen("popupMissionLayer"));
  // Read after tapLevel, because that helper scrolls the map itself.
  const float held = scrollView()->getInnerContainerPosition().y;
  EXPECT_FALSE(backend.wheel(overMap, 2));
  EXPECT_FLOAT_EQ(scrollView()->getInnerContainerPosition().y, held);

  tap("buttonMissionCancle");
  backend.advance(0.4);
  EXPECT_TRUE(backend.wheel(overMap, 1));
}

TEST_F(WorldMapTest, EscClosesThePanelThatIsUpElseGoesToTheMainMenu) {
  unlockUpTo(1);
  openMap(1);
  // With level 1 as the highest, level 1 brings the mission panel and level 2 the locked one, so
  // the loop covers both.
  for (int level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string panel = level == 1 ? "popupMissionLayer" : "popupLevelUnlock";
    tapLevel(level);
    ASSERT_TRUE(onScreen(panel));
    EXPECT_TRUE(backend.pressBack());
    backend.advance(0.4);
    EXPECT_FLOAT_EQ(panelY(panel), 3960);
    EXPECT_TRUE(mapTakesTouches());
    EXPECT_NE(map(), nullptr);
  }
  // With no panel left to close, the same key now leaves the map.
  EXPECT_TRUE(backend.pressBack());
  backend.advance(0.35);
  EXPECT_EQ(map(), nullptr);
  EXPECT_NE(find("MainMenuScene"), nullptr);
}
