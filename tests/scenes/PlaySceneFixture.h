#pragma once
// A play scene on the headless engine (HeadlessGameFixture.h): level files of the test's own,
// the first-launch defaults, and the board driven by swipes and clicks on its cells.

#include <fstream>
#include <string>
#include <vector>

#include "GameScene.h"
#include "HeadlessGameFixture.h"
#include "PlayerStats.h"
#include "engine/Director.h"
#include "engine/SettingsStore.h"
#include "engine/Texture.h"

class PlaySceneTest : public HeadlessGameTest {
 protected:
  PlaySceneTest() : HeadlessGameTest("nibblebox-scene", {"creator", "res", "Sounds", "GameTextures.png", "GameTextures.plist"}) {}

  void SetUp() override {
    HeadlessGameTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(assets / "Levels");
    PlayerStats::setupDefaultValues(0, 1, 30, {}, {});
  }

  // A level file whose shape is every cell the rows name ('#' a hole), row 0 first.
  void writeLevel(int number, const std::vector<std::string>& rows, const std::string& goals) {
    std::string shape;
    for (const auto& row : rows) {
      shape += shape.empty() ? "[" : ",[";
      for (size_t c = 0; c < row.size(); ++c) shape += std::string(c ? "," : "") + (row[c] == '#' ? "0" : "1");
      shape += "]";
    }
    std::ofstream(assets / "Levels" / ("Level_" + std::to_string(number) + ".json"))
        << "{\"tiles\":[" << shape << "]," << goals << "}";
  }

  // Opens the play scene of the level, as the mission panel's OK does, and lets the pieces
  // appear. The collectable kind of the attempt is the one given.
  void play(int number, int collectableKind = 1) {
    PlayerStats::saveCurrentLevel(number);
    engine::SettingsStore::shared().setInt(PlayerStats::kCurrentCollectableType, collectableKind);
    engine::Director::shared().reset();
    root = GameScene::createScene();
    engine::Director::shared().runWithScene(root);
    backend.stepFrames(1);
    game = dynamic_cast<GameScene*>(root->getChildByName("Canvas")->getChildByName("GameScene"));
    ASSERT_NE(game, nullptr);
    backend.advance(1.2);
  }

  // Lays the pieces out by hand, one string per row from row 0 up, kinds '1' to '6'.
  void setBoard(const std::vector<std::string>& rows) {
    game->removeAllCookie();
    auto grid = game->getLevel()->getCookieGrid();
    auto made = std::make_shared<Level::CookieGrid>();
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        if (rows[r][c] < '1' || rows[r][c] > '6') continue;
        auto cookie = std::make_shared<Cookie>(int(c), int(r), CookieType(rows[r][c] - '0'));
        grid->insert(int(c), int(r), cookie);
        made->pushBack(cookie);
      }
    }
    game->addSpritesForCookies(made);
    backend.advance(1.2);
  }

  // The centre of a cell in design units (the board is centred on the screen).
  static engine::Vec2 cell(float column, float row) { return {108 + 96 * column + 48, 474 + 108 * row + 54}; }

  void swipe(int column, int row, int dColumn, int dRow) {
    backend.touchDown(1, cell(column, row));
    backend.stepFrames(1);
    backend.touchMove(1, cell(column + dColumn, row + dRow));
    backend.stepFrames(1);
    backend.touchUp(1, cell(column + dColumn, row + dRow));
    backend.stepFrames(1);
  }

  // Steps the clock until the board takes input again; false if it never does.
  bool waitForInput(double seconds = 20) {
    for (int frame = 0; frame < seconds * 60; ++frame) {
      if (game->acceptsBoardInput()) return true;
      backend.stepFrames(1);
    }
    return game->acceptsBoardInput();
  }

  // Steps the clock (20 s at most) until the attempt is over.
  void waitForGameOver() {
    for (int frame = 0; frame < 1200 && !game->getIsGameOver(); ++frame) backend.stepFrames(1);
  }

  engine::Node* canvasChild(const std::string& name) const { return root->getChildByName("Canvas")->getChildByName(name); }
  engine::Node* find(const std::string& path) const {
    engine::Node* node = root->getChildByName("Canvas");
    size_t start = 0;
    while (node && start <= path.size()) {
      const size_t slash = path.find('/', start);
      node = node->getChildByName(path.substr(start, slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return node;
  }
  std::string text(const std::string& path) const {
    auto* label = dynamic_cast<engine::Label*>(find(path));
    return label ? label->getString() : "<no label " + path + ">";
  }
  std::string title(const std::string& path) const {
    auto* button = dynamic_cast<engine::Button*>(find(path));
    return button ? button->getTitleText() : "<no button " + path + ">";
  }

  // After a purchase: the stars counter steps down from the old total to the new one, one star
  // at a time as the player watches, and the price spent rises off it and goes.
  void expectStarsCountDown(int from, int to) {
    EXPECT_EQ(text("starsLabel"), std::to_string(from)) << "the count starts at the old total";
    auto* spent = dynamic_cast<engine::Label*>(canvasChild("starsSpent"));
    ASSERT_NE(spent, nullptr);
    EXPECT_EQ(spent->getString(), "-" + std::to_string(from - to) + " \u2605");
    std::vector<std::string> seen{text("starsLabel")};
    for (int frame = 0; frame < 60; ++frame) {
      backend.stepFrames(1);
      if (seen.back() != text("starsLabel")) seen.push_back(text("starsLabel"));
    }
    std::vector<std::string> expected;
    for (int shown = from; shown >= to; --shown) expected.push_back(std::to_string(shown));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(canvasChild("starsSpent"), nullptr) << "the price has gone after a second";
  }
  std::shared_ptr<engine::Scene> root;
  GameScene* game = nullptr;

  // A click: a touch that comes down on a cell and lifts there.
  void click(float column, float row) {
    backend.touchDown(1, cell(column, row));
    backend.stepFrames(1);
    backend.touchUp(1, cell(column, row));
    backend.stepFrames(1);
  }
  // The cells of these pieces, as "column,row" in the order given.
  static std::vector<std::string> cellsOf(const std::vector<std::shared_ptr<Cookie>>& pieces) {
    std::vector<std::string> cells;
    for (const auto& piece : pieces) cells.push_back(std::to_string(piece->getCol()) + "," + std::to_string(piece->getRow()));
    return cells;
  }
  // Whether the piece's image pulses as the hint makes it.
  static bool pulsing(const std::shared_ptr<Cookie>& piece) {
    return piece && piece->getSprite() && piece->getSprite()->isScheduled(GameScene::hintPulseKey);
  }
  // Whether the piece's image carries the selection indicator (and it is not fading out).
  static bool showsSelection(const std::shared_ptr<Cookie>& piece) {
    if (!piece || !piece->getSprite()) return false;
    for (const auto& child : piece->getSprite()->getChildren()) {
      if (child->getNumberOfRunningActions() == 0) return true;
    }
    return false;
  }
};
