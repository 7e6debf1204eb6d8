// The achievements screen, pushed over another screen as the main menu does: the 30 rows with
// their badges and texts, grey until completed, the rating events, the ways back and the wheel.

#include <fstream>
#include <set>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "AchievementsScene.h"
#include "ScreenFixture.h"
#include "engine/Json.h"
#include "engine/ScrollView.h"

using namespace engine;

namespace {

const Color3B grey{166, 166, 166};
const Color3B natural = Color3B::white();

// The catalogue as the player reads it, row by row.
std::string expectedText(int k) {
  static const char* const chains[] = {"Gather 9 chains of this candy!", "Gather 59 chains of this candy!",
                                       "Gather 499 chains of this candy!", "Gather 999 chains of this candy!"};
  static const char* const others[] = {"Play the game for 9 minutes!", "Play the game for 59 minutes!",
                                       "Play the game for 499 minutes!", "Make 999 moves in the game!",
                                       "Make 4999 moves in the game!",  "Make 9999 moves in the game!"};
  return k <= 24 ? chains[(k - 1) % 4] : others[k - 25];
}

}  // namespace

class AchievementsTest : public ScreenTest {
 protected:
  // The screen below, as the main menu would be, then the achievements pushed over it.
  void openOverAnotherScreen() {
    if (!below) {
      auto scene = Scene::create();
      below = scene.get();
      show(scene);
    }
    Director::shared().pushScene(AchievementsScene::createScene(), 0.3f);
    backend.advance(0.4);
  }
  ScrollView* list() const { return findAs<ScrollView>("acheivementsScrollLayer"); }
  Node* row(int k) const { return find("AchievementBadge" + std::to_string(k) + ".png"); }
  Sprite* badge(int k) const {
    Node* r = row(k);
    return r ? dynamic_cast<Sprite*>(GameHelper::findNodeQuietly(r, "achievementBadge")) : nullptr;
  }
  std::string rowText(int k) const {
    Node* r = row(k);
    auto* label = r ? dynamic_cast<Label*>(GameHelper::findNodeQuietly(r, "achievementTextLine1")) : nullptr;
    return label ? label->getString() : "<no text in row " + std::to_string(k) + ">";
  }
  // Every row: its badge frame, its text and whether it is grey.
  void expectRows(const std::set<int>& completed) {
    for (int k = 1; k <= 30; ++k) {
      SCOPED_TRACE("row " + std::to_string(k));
      Sprite* image = badge(k);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->getSpriteFrame(),
                SpriteFrameCache::shared().getSpriteFrameByName("AchievementBadge" + std::to_string(k) + ".png"));
      EXPECT_TRUE(image->getColor() == (completed.count(k) ? natural : grey));
      EXPECT_EQ(rowText(k), expectedText(k));
    }
  }
  long taps() const { return static_cast<long>(backend.recorder.countEffects("Sounds/Tap.wav")); }

  Scene* below = nullptr;
};

TEST_F(AchievementsTest, FreshInstallShowsEveryAchievementGreyWithItsBadgeAndText) {
  freshInstall();
  openOverAnotherScreen();
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(list()->getChildrenCount(), 30u);
  expectRows({});
  // The list opens on its first achievement, just under the top bar.
  const float firstRowTop = row(1)->convertToWorldSpace({0, row(1)->getContentSize().height}).y;
  EXPECT_LT(firstRowTop, find("TopPanel")->getBoundingBox().minY() + 20);
  EXPECT_GT(firstRowTop, find("TopPanel")->getBoundingBox().minY() - 100);
}

TEST_F(AchievementsTest, CompletedAchievementsKeepTheirColours) {
  freshInstall();
  PlayerStats::setAchievementStatusCompleted(true, 1);
  PlayerStats::setAchievementStatusCompleted(true, 25);
  openOverAnotherScreen();
  expectRows({1, 25});
  snapshot("achievements");
}

TEST_F(AchievementsTest, EveryOpeningCountsOneEventForTheRatingPrompt) {
  freshInstall();
  const int before = RateMyApp::Instance()->eventsCounted();
  openOverAnotherScreen();
  backend.pressBack();
  backend.advance(0.4);
  openOverAnotherScreen();
  EXPECT_EQ(RateMyApp::Instance()->eventsCounted(), before + 2);
}

TEST_F(AchievementsTest, BackButtonAndEscReturnToTheScreenBelow) {
  freshInstall();
  for (const bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "back button" : "Esc");
    openOverAnotherScreen();
    ASSERT_NE(running(), below);
    const long before = taps();
    if (byButton) {
      Node* back = find("buttonBack");
      press(back);
      // This button taps when the finger is lifted, not when it comes down.
      EXPECT_EQ(taps(), before);
      release(back);
    } else {
      EXPECT_TRUE(backend.pressBack());
    }
    EXPECT_EQ(taps(), before + 1);
    backend.advance(0.4);
    EXPECT_EQ(running(), below);
    EXPECT_EQ(Director::shared().getSceneCount(), 1u);
  }
}

TEST_F(AchievementsTest, MouseWheelScrollsTheListWithinItsEnds) {
  freshInstall();
  openOverAnotherScreen();
  const Vec2 overList{540, 800};
  const float top = list()->getInnerContainerPosition().y;
  // Already at the top: wheeling up moves nothing.
  EXPECT_FALSE(backend.wheel(overList, 1));
  EXPECT_TRUE(backend.wheel(overList, -2));
  EXPECT_FLOAT_EQ(list()->getInnerContainerPosition().y, top + 2 * ScrollView::wheelStep);
  // Far down, the last row comes into view and the list stops there.
  while (backend.wheel(overList, -1)) {
  }
  EXPECT_FLOAT_EQ(list()->getInnerContainerPosition().y, 0);
  EXPECT_GT(row(30)->convertToWorldSpace({0, 0}).y, -1);
  // Over the top bar the wheel finds no list.
  EXPECT_FALSE(backend.wheel({540, 1850}, 1));
}

// Scene files with another number of rows, or none of the list: the screen shows what it can.
class AchievementsFileTest : public AchievementsTest {
 protected:
  // A copy of the game's scene file with its rows cut or repeated to `rows`, or without the list.
  void useSceneFileWithRows(int rows) {
    fs::path creator = assets / "creator";
    const fs::path built = fs::read_symlink(creator);
    fs::remove(creator);
    fs::create_directories(creator);
    for (const auto& entry : fs::directory_iterator(built)) fs::create_symlink(entry.path(), creator / entry.path().filename());
    fs::remove(creator / "AchievementsScene.scenepack");
    std::ifstream in(built / "AchievementsScene.scenepack");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document file;
    file.Parse(text.c_str());
    ASSERT_FALSE(file.HasParseError());
    auto& canvasChildren = file["root"]["children"][0]["children"];
    for (auto& node : canvasChildren.GetArray()) {
      if (std::string(node["name"].GetString()) != "acheivementsScrollLayer") continue;
      if (rows < 0) {
        node["name"].SetString("somethingElse");
        continue;
      }
      auto& list = node["children"];
      while (static_cast<int>(list.Size()) > rows) list.PopBack();
      while (static_cast<int>(list.Size()) < rows) {
        rapidjson::Value extra(list[0], file.GetAllocator());
        extra["children"][1]["text"].SetString("Left as the file made it", file.GetAllocator());
        list.PushBack(extra, file.GetAllocator());
      }
    }
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    file.Accept(writer);
    std::ofstream(creator / "AchievementsScene.scenepack") << out.GetString();
  }
};

TEST_F(AchievementsFileTest, RowsBeyondTheCatalogueStayAsTheFileMadeThem) {
  freshInstall();
  useSceneFileWithRows(32);
  openOverAnotherScreen();
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(count("Ooops, no such achievement line."), 2);
  expectRows({});
  for (size_t i = 30; i < 32; ++i) {
    Node* extra = list()->getChildren()[i].get();
    EXPECT_EQ(extra->getName(), "achievementRow");
    EXPECT_EQ(dynamic_cast<Label*>(extra->getChildByName("achievementTextLine1"))->getString(), "Left as the file made it");
  }
}

TEST_F(AchievementsFileTest, FewerRowsShowAsManyAchievements) {
  freshInstall();
  useSceneFileWithRows(2);
  openOverAnotherScreen();
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(rowText(1), expectedText(1));
  EXPECT_EQ(rowText(2), expectedText(2));
  EXPECT_EQ(row(3), nullptr);
  EXPECT_EQ(count("Ooops, no such achievement line."), 0);
}

TEST_F(AchievementsFileTest, AFileWithoutTheListSaysSoAndEscStillLeaves) {
  freshInstall();
  useSceneFileWithRows(-1);
  openOverAnotherScreen();
  EXPECT_TRUE(loggedContaining("creator/AchievementsScene.scenepack has no node acheivementsScrollLayer"));
  EXPECT_TRUE(backend.pressBack());
  backend.advance(0.4);
  EXPECT_EQ(running(), below);
}
