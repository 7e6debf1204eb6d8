// The menu screens from the keyboard: every button reached by Tab and pressed by Enter, the
// focus kept to the panel that is up, the map opening where the player is, PageUp and
// PageDown, and the dialogs.

#include <set>

#include "AchievementsScene.h"
#include "ButtonLevel.h"
#include "LoginScene.h"
#include "MainMenuScene.h"
#include "ScreenFixture.h"
#include "SettingsScene.h"
#include "WorldMapScene.h"
#include "engine/ScrollView.h"

namespace {

using engine::Key;

}  // namespace

class ScreenKeysTest : public ScreenTest {
 protected:
  void key(Key k) {
    backend.pressKey(k);
    backend.stepFrames(1);
  }
  std::string focusedName() const {
    engine::Button* button = engine::Director::shared().getFocusedButton();
    return button ? button->getName() : "";
  }
  // Every button Tab reaches from where the focus is, once round.
  std::vector<std::string> tabRound(Key direction = Key::Next) {
    std::vector<std::string> names;
    if (focusedName().empty()) key(direction);
    for (int guard = 0; guard < 60; ++guard) {
      const std::string name = focusedName();
      if (name.empty() || (!names.empty() && name == names.front())) break;
      names.push_back(name);
      key(direction);
    }
    return names;
  }
  // Tabs to the named button and presses it with Enter.
  bool pressByFocus(const std::string& name) {
    if (focusedName().empty()) key(Key::Next);
    for (int guard = 0; guard < 60 && focusedName() != name; ++guard) key(Key::Next);
    if (focusedName() != name) return false;
    key(Key::Confirm);
    return true;
  }
  static std::set<std::string> asSet(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }
};

TEST_F(ScreenKeysTest, TabReachesEveryButtonOfEveryScreenOnceAndShiftTabGoesBack) {
  freshInstall();
  engine::SettingsStore::shared().setBool(PlayerStats::kTutorialShow, true);
  struct Case {
    const char* screen;
    std::function<std::shared_ptr<engine::Scene>()> make;
    std::set<std::string> buttons;
  };
  const Case cases[] = {
      {"login", LoginScene::createScene, {"buttonFacebookLogInOut", "buttonSkip"}},
      {"main menu",
       MainMenuScene::createScene,
       {"buttonNext", "buttonAchievements", "buttonSettings", "buttonWorld01"}},
      {"achievements", AchievementsScene::createScene, {"buttonBack"}},
      {"settings",
       SettingsScene::createScene,
       {"buttonBack", "buttonFacebookLogInOut", "buttonGameCenter", "buttonRate", "buttonMoreGames", "buttonSoundOnOff",
        "buttonFastTurns", "buttonReducedMotion"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    show(c.make());
    backend.advance(0.5);
    EXPECT_EQ(focusedName(), "") << "no focus before the first key";
    const auto forwards = tabRound();
    EXPECT_EQ(asSet(forwards), c.buttons);
    EXPECT_EQ(forwards.size(), c.buttons.size()) << "each once";
    auto backwards = tabRound(Key::Previous);
    std::reverse(backwards.begin() + 1, backwards.end());
    EXPECT_EQ(backwards, forwards) << "Shift+Tab goes the same round the other way";
  }
}

TEST_F(ScreenKeysTest, TheMainMenuByKeysTutorialFirstThenTheMenuSettingsAndAWorld) {
  freshInstall();
  show(MainMenuScene::createScene());
  backend.advance(0.5);
  EXPECT_EQ(asSet(tabRound()), (std::set<std::string>{"buttonTutorialOK", "buttonTutorialNeverShowAgain"}))
      << "the tutorial's buttons alone while it is up";
  ASSERT_TRUE(pressByFocus("buttonTutorialNeverShowAgain"));
  backend.advance(0.4);
  EXPECT_TRUE(engine::SettingsStore::shared().getBool(PlayerStats::kTutorialShow, false));

  // Arrows go by place: from the first world right to the next button, down to the two below.
  key(Key::Up);
  ASSERT_EQ(focusedName(), "buttonWorld01");
  key(Key::Right);
  EXPECT_EQ(focusedName(), "buttonNext");
  key(Key::Left);
  key(Key::Down);
  EXPECT_TRUE(focusedName() == "buttonAchievements" || focusedName() == "buttonSettings") << focusedName();
  key(Key::Down);
  EXPECT_TRUE(focusedName() == "buttonAchievements" || focusedName() == "buttonSettings") << "nothing below: it stays";
  ASSERT_TRUE(pressByFocus("buttonNext"));
  backend.advance(0.4);
  EXPECT_EQ(focusedName(), "buttonNext");
  ASSERT_TRUE(pressByFocus("buttonBack"));
  backend.advance(0.4);

  ASSERT_TRUE(pressByFocus("buttonSettings"));
  backend.advance(0.5);
  EXPECT_EQ(engine::Director::shared().getSceneCount(), 2u) << "settings pushed over the menu";
  ASSERT_TRUE(pressByFocus("buttonBack"));
  backend.advance(0.5);
  EXPECT_EQ(engine::Director::shared().getSceneCount(), 1u);

  ASSERT_TRUE(pressByFocus("buttonWorld01"));
  backend.advance(0.5);
  EXPECT_NE(find(WorldMapScene::layerName), nullptr);
}

TEST_F(ScreenKeysTest, TheMapOpensOnTheHighestUnlockedLevelWhereTheFocusStartsAndKeepsInView) {
  freshInstall();
  PlayerStats::saveNewHighestUnlockedLevel(30);
  show(WorldMapScene::createScene());
  backend.advance(0.5);
  auto* map = findAs<engine::ScrollView>("New ScrollView");
  ASSERT_NE(map, nullptr);
  auto inView = [&](const engine::Node* node) {
    const engine::Vec2 at = map->convertToNodeSpace(centreOf(node));
    return at.y > 0 && at.y < map->getContentSize().height;
  };
  auto levelButton = [&](int level) -> engine::Button* {
    for (const auto& section : map->getChildren())
      for (const auto& place : section->getChildren())
        if (auto* b = dynamic_cast<ButtonLevel*>(place->getChildByName(ButtonLevel::nodeName)); b && b->getLevel() == level)
          return b->getButton();
    return nullptr;
  };
  ASSERT_NE(levelButton(30), nullptr);
  EXPECT_TRUE(inView(levelButton(30))) << "the map opens at level 30";
  EXPECT_FALSE(inView(levelButton(1)));

  key(Key::Down);
  EXPECT_EQ(engine::Director::shared().getFocusedButton(), levelButton(30)) << "the focus starts there";
  snapshot("keys-world-map");
  // Once round with Tab: every level button once, the way home and the social button.
  std::vector<engine::Button*> round;
  std::set<std::string> names;
  do {
    round.push_back(engine::Director::shared().getFocusedButton());
    names.insert(round.back()->getName());
    key(Key::Next);
  } while (engine::Director::shared().getFocusedButton() != round.front() && round.size() < 60);
  EXPECT_EQ(round.size(), 38u);
  EXPECT_EQ(std::set<engine::Button*>(round.begin(), round.end()).size(), round.size());
  EXPECT_EQ(names, (std::set<std::string>{"button", "buttonBack", "buttonFacebookLogInOut"}));
  while (engine::Director::shared().getFocusedButton() != levelButton(30)) key(Key::Next);
  // Down the road to level 1: the map follows the focus.
  for (int guard = 0; guard < 80 && engine::Director::shared().getFocusedButton() != levelButton(1); ++guard) {
    key(Key::Previous);
    backend.advance(0.25);
  }
  ASSERT_EQ(engine::Director::shared().getFocusedButton(), levelButton(1));
  EXPECT_TRUE(inView(levelButton(1)));

  key(Key::Confirm);
  backend.advance(0.4);
  key(Key::Down);
  EXPECT_EQ(focusedName(), "buttonMissionOK") << "the panel's keys start on its OK";
  engine::Node* panel = find("popupMissionLayer");
  ASSERT_EQ(panel, engine::Director::shared().getRunningScene() ? static_cast<WorldMapScene*>(find(WorldMapScene::layerName))->getShownPanel() : nullptr);
  EXPECT_EQ(PlayerStats::getCurrentLevel(), 1);
  EXPECT_EQ(asSet(tabRound()), (std::set<std::string>{"buttonMissionOK", "buttonMissionCancle"}))
      << "the panel's buttons alone";
  ASSERT_TRUE(pressByFocus("buttonMissionCancle"));
  backend.advance(0.4);
  EXPECT_EQ(static_cast<WorldMapScene*>(find(WorldMapScene::layerName))->getShownPanel(), nullptr);

  // PageUp and PageDown scroll the map.
  const float before = map->getInnerContainerPosition().y;
  key(Key::PageUp);
  EXPECT_LT(map->getInnerContainerPosition().y, before) << "PageUp shows what lies above";
  key(Key::PageDown);
  EXPECT_FLOAT_EQ(map->getInnerContainerPosition().y, before);

  ASSERT_TRUE(pressByFocus("buttonBack"));
  backend.advance(0.5);
  EXPECT_NE(find("MainMenuScene"), nullptr);
}

TEST_F(ScreenKeysTest, AFreshMapOpensOnLevelOneAndAClearedWorldOnItsLastLevel) {
  freshInstall();
  for (const auto& [highest, world, shown] : {std::tuple{1, 1, 1}, std::tuple{50, 1, 36}, std::tuple{50, 2, 50}}) {
    SCOPED_TRACE("highest " + std::to_string(highest) + ", world " + std::to_string(world));
    PlayerStats::saveNewHighestUnlockedLevel(highest);
    Worlds::Number = world;
    show(WorldMapScene::createScene());
    key(Key::Next);
    engine::Button* focused = engine::Director::shared().getFocusedButton();
    ASSERT_NE(focused, nullptr);
    auto* level = dynamic_cast<ButtonLevel*>(focused->getParent()->getChildByName(ButtonLevel::nodeName));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getLevel(), shown);
  }
}

TEST_F(ScreenKeysTest, PageKeysScrollTheAchievementsAndEnterOnSettingsTogglesTheSound) {
  freshInstall();
  show(AchievementsScene::createScene());
  backend.advance(0.5);
  auto* list = findAs<engine::ScrollView>("acheivementsScrollLayer");
  ASSERT_NE(list, nullptr);
  const float top = list->getInnerContainerPosition().y;
  key(Key::PageDown);
  EXPECT_GT(list->getInnerContainerPosition().y, top) << "PageDown shows what lies below";
  key(Key::PageUp);
  EXPECT_FLOAT_EQ(list->getInnerContainerPosition().y, top);

  show(SettingsScene::createScene());
  backend.advance(0.5);
  const bool soundBefore = PlayerStats::getSoundState();
  ASSERT_TRUE(pressByFocus("buttonSoundOnOff"));
  EXPECT_NE(PlayerStats::getSoundState(), soundBefore);
  EXPECT_EQ(focusedName(), "buttonSoundOnOff") << "the focus stays where it was pressed";
}

TEST_F(ScreenKeysTest, ADialogTakesTheFocusAndEnterAnswersIt) {
  freshInstall();
  engine::SettingsStore::shared().setBool(PlayerStats::kTutorialShow, true);
  show(MainMenuScene::createScene());
  backend.advance(0.5);
  key(Key::Back);
  ASSERT_TRUE(engine::Dialogs::shared().isShowing());
  EXPECT_EQ(asSet(tabRound()), (std::set<std::string>{"button0", "button1"})) << "Cancel and Quit only";
  ASSERT_TRUE(pressByFocus("button0"));
  EXPECT_FALSE(engine::Dialogs::shared().isShowing());
  EXPECT_FALSE(engine::Director::shared().isEnding()) << "Cancel keeps the game";
  key(Key::Back);
  ASSERT_TRUE(pressByFocus("button1"));
  EXPECT_TRUE(engine::Director::shared().isEnding()) << "Quit ends it";
}

TEST_F(ScreenKeysTest, TheFocusShowsFromTheFirstKeyHidesAtATouchAndComesBackWhereItWas) {
  freshInstall();
  engine::SettingsStore::shared().setBool(PlayerStats::kTutorialShow, true);
  show(MainMenuScene::createScene());
  backend.advance(0.5);
  EXPECT_FALSE(engine::Director::shared().getFocus().isShown());
  key(Key::Right);
  ASSERT_TRUE(engine::Director::shared().getFocus().isShown());
  const std::string first = focusedName();
  EXPECT_EQ(first, "buttonWorld01") << "the menu's keys start on the first world";
  // The frame is drawn in the highlight's gold around the button.
  engine::Button* button = engine::Director::shared().getFocusedButton();
  const engine::Rect box = engine::worldBounds(button);
  const auto gold = backend.pixelAtDesign({box.origin.x + box.size.width / 2, box.origin.y - 2});
  snapshot("keys-focus-main-menu");
  EXPECT_GT(gold.r, 200);
  EXPECT_GT(gold.g, 170);
  EXPECT_LT(gold.b, 120);

  backend.touchDown(0, {540, 100});
  backend.stepFrames(1);
  backend.touchUp(0, {540, 100});
  backend.stepFrames(1);
  EXPECT_FALSE(engine::Director::shared().getFocus().isShown()) << "a touch hides it";
  key(Key::Right);
  EXPECT_EQ(focusedName(), first) << "the first key shows it where it was, without moving it";
}
