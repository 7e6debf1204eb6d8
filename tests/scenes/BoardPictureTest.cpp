// The board's still picture and the dial's needle are drawn once and then copied: the frames
// they give are read back and compared with frames that draw every image one by one.

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "GameHelper.h"
#include "PlaySceneFixture.h"
#include "engine/BakedLayer.h"
#include "engine/SdlBackend.h"

namespace {

// A frame as 0xAARRGGBB words, row by row.
struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

Frame readFrame(engine::Backend& output, const std::string& path) {
  Frame frame;
  if (!output.saveScreenshot(path)) return frame;
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) return frame;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!argb) return frame;
  frame.width = argb->w;
  frame.height = argb->h;
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) + y * argb->pitch);
    frame.pixels.insert(frame.pixels.end(), row, row + argb->w);
  }
  SDL_FreeSurface(argb);
  return frame;
}

// The largest difference of one channel between two frames, inside a box and outside it.
struct Difference {
  int inside = 0, outside = 0;
  long pixels = 0;  // pixels that differ at all
  int x = -1, y = -1;  // where the largest difference outside the box is
};

Difference compare(const Frame& a, const Frame& b, const SDL_Rect& box) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return {255, 255, -1, -1, -1};
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (a.pixels[i] == b.pixels[i]) continue;
    ++d.pixels;
    const SDL_Point at{int(i % size_t(a.width)), int(i / size_t(a.width))};
    const bool in = SDL_PointInRect(&at, &box);
    for (int shift : {0, 8, 16, 24}) {
      const int delta = std::abs(int((a.pixels[i] >> shift) & 0xff) - int((b.pixels[i] >> shift) & 0xff));
      if (in) d.inside = std::max(d.inside, delta);
      if (!in && delta > d.outside) {
        d.outside = delta;
        d.x = at.x;
        d.y = at.y;
      }
    }
  }
  return d;
}

void forEachPicture(engine::Node* node, const std::function<void(engine::BakedLayer&)>& step) {
  if (auto* picture = dynamic_cast<engine::BakedLayer*>(node)) step(*picture);
  for (const auto& child : node->getChildren()) forEachPicture(child.get(), step);
}

}  // namespace

class BoardPictureTest : public PlaySceneTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    PlaySceneTest::SetUp();
    // Holes and a ragged edge, so that every kind of border piece is drawn.
    writeLevel(1, {"##11111##", "#1111111#", "111111111", "111#1#111", "111111111", "111111111", "111#1#111",
                   "#1111111#", "##11111##"},
               "\"targetScore\":50000,\"moves\":20,\"time\":0,\"isTimed\":0");
    ASSERT_TRUE(full.open({}));
  }

  // The needle's box on an output, in its pixels, with two to spare.
  SDL_Rect needleBox(engine::Backend& output) const {
    const engine::Rect box = game->getNeedlePicture()->getChildren().front()->getBoundingBox();
    const float k = output.outputSize().width / 1080.0f, height = output.outputSize().height;
    return SDL_Rect{int(box.minX() * k) - 2, int(height - box.maxY() * k) - 2, int(box.size.width * k) + 4,
                    int(box.size.height * k) + 4};
  }

  // The frame as the game draws it against the same frame with every image drawn one by one.
  // The board's picture must give exactly the same pixels. The needle's may differ by 2 in a
  // channel where it is see-through: SDL's software renderer blends a turned image with its
  // triangle filler's arithmetic and a copied picture with its blitter's, which round apart.
  void expectSame(engine::Backend& output, const std::string& when) {
    const Frame baked = readFrame(output, directory + "/baked.png");
    forEachPicture(root.get(), [](engine::BakedLayer& picture) { picture.setBaking(false); });
    const Frame direct = readFrame(output, directory + "/direct.png");
    forEachPicture(root.get(), [](engine::BakedLayer& picture) { picture.setBaking(true); });
    const Difference d = compare(baked, direct, needleBox(output));
    EXPECT_EQ(d.outside, 0) << when << ": " << d.pixels << " pixels differ, the most at " << d.x << "," << d.y;
    EXPECT_LE(d.inside, 2) << when << ": on the needle";
  }
  // The output of the test: the benchmark's 1080x1920, or 540x960, where every image is scaled.
  engine::HeadlessBackend& output() { return GetParam() == 1080 ? full : backend; }
  void expectSame(const std::string& when) { expectSame(output(), when); }

  engine::HeadlessBackend full{1080, 1920};
};

TEST_P(BoardPictureTest, TheFramesOfAnAttemptAreTheSameAsWithEveryImageDrawnOneByOne) {
  play(1);
  expectSame("at rest");
  // Something over the picture: the selection indicator, then the hint's pulsing pair.
  const auto piece = game->getLevel()->cookieAtColumn(4, 4);
  backend.touchDown(1, cell(4, 4));
  backend.stepFrames(1);
  expectSame("a piece chosen");
  backend.touchUp(1, cell(4, 4));
  backend.advance(GameScene::hintDelaySeconds + 0.3);
  ASSERT_FALSE(game->getHintedPieces().empty());
  expectSame("the hint");
  // A turn: the swapped pieces, the match circles and pop-ups, then the needle a step on.
  const Swap swap = game->getLevel()->getPossibleSwaps().front();
  backend.touchDown(1, cell(float(swap.cookieA->getCol()), float(swap.cookieA->getRow())));
  backend.stepFrames(1);
  backend.touchMove(1, cell(float(swap.cookieB->getCol()), float(swap.cookieB->getRow())));
  backend.stepFrames(30);
  ASSERT_FALSE(game->acceptsBoardInput());
  expectSame("in the turn");
  backend.touchUp(1, cell(float(swap.cookieB->getCol()), float(swap.cookieB->getRow())));
  ASSERT_TRUE(waitForInput());
  ASSERT_EQ(game->getCountdownValue(), 19);
  expectSame("after the turn");
  // The pause panel on its way up over the board.
  tap(find("TopPanel/buttonPause"));
  backend.stepFrames(5);
  expectSame("the pause panel sliding in");
}

TEST_P(BoardPictureTest, TheBoardIsDrawnOnceAndTheNeedleOnceAMoveWhateverMovesOverThem) {
  play(1);
  engine::BakedLayer* board = game->getBoardPicture();
  engine::BakedLayer* needle = game->getNeedlePicture();
  output().drawFrame();
  // The board's picture is the output's size, whatever the design's: 2 MB on a 540x960 window.
  EXPECT_EQ(board->getPictureSize(), output().outputSize());
  const auto boardBakes = board->getBakeCount(), needleBakes = needle->getBakeCount();
  // Ten seconds at rest, the hint pulsing from the eighth, every frame drawn.
  for (int frame = 0; frame < 600; ++frame) {
    backend.stepFrames(1);
    output().drawFrame();
  }
  EXPECT_EQ(board->getBakeCount(), boardBakes);
  EXPECT_EQ(needle->getBakeCount(), needleBakes);
  const Swap swap = game->getLevel()->getPossibleSwaps().front();
  swipe(swap.cookieA->getCol(), swap.cookieA->getRow(), swap.cookieB->getCol() - swap.cookieA->getCol(),
        swap.cookieB->getRow() - swap.cookieA->getRow());
  while (!game->acceptsBoardInput()) {
    backend.stepFrames(1);
    output().drawFrame();
  }
  output().drawFrame();
  EXPECT_EQ(board->getBakeCount(), boardBakes);
  EXPECT_EQ(needle->getBakeCount(), needleBakes + 1);
}

TEST_P(BoardPictureTest, ACellOrTheBackgroundChangedInThePictureShowsAtOnce) {
  play(1);
  expectSame("at rest");
  engine::Node* tiles = game->getTilesLayer();
  tiles->getChildren()[3]->setOpacity(60);
  expectSame("a cell faded");
  tiles->getChildren()[10]->setVisible(false);
  tiles->getChildren()[11]->removeFromParent();
  expectSame("a cell hidden and one taken away");
  auto* background = dynamic_cast<engine::Sprite*>(GameHelper::findNodeQuietly(game->getBoardPicture(), "background"));
  ASSERT_NE(background, nullptr);
  background->setColor({200, 230, 255});
  expectSame("the background tinted");
  game->getBoardPicture()->setOpacity(128);
  expectSame("the board faded");
}

// The background is 8 MB on the renderer and shows only through the board's picture: the
// renderer lets it go once the picture is drawn, and a picture drawn again has it back.
TEST_P(BoardPictureTest, TheRendererLetsGoOfTheBackgroundThePictureHoldsAndHasItBackToDrawItAgain) {
  play(1);
  auto* background = dynamic_cast<engine::Sprite*>(GameHelper::findNodeQuietly(game->getBoardPicture(), "background"));
  ASSERT_NE(background, nullptr);
  auto* piece = dynamic_cast<engine::Sprite*>(game->getCookiesLayer()->getChildren().front().get());
  ASSERT_NE(piece, nullptr);
  const engine::Texture& held = *background->getSpriteFrame()->texture;
  const Frame atRest = readFrame(output(), directory + "/rest.png");
  EXPECT_FALSE(held.isOnRenderer()) << "the background is still on the renderer";
  EXPECT_TRUE(piece->getSpriteFrame()->texture->isOnRenderer()) << "a piece drawn on the output was let go";

  const auto bakes = game->getBoardPicture()->getBakeCount();
  game->getBoardPicture()->invalidate();
  const Frame again = readFrame(output(), directory + "/again.png");
  EXPECT_EQ(game->getBoardPicture()->getBakeCount(), bakes + 1);
  EXPECT_EQ(compare(atRest, again, SDL_Rect{0, 0, 0, 0}).pixels, 0) << "the picture drawn again with the background decoded again";
  EXPECT_FALSE(held.isOnRenderer()) << "let go again once the picture is drawn";
  expectSame("with the background let go");
}

// The window draws with SDL's renderer on the window's own pixels (here the dummy video
// driver's, as the tests run): the pictures are made and shown there the same way.
TEST_P(BoardPictureTest, AWindowDrawsTheSameFramesAsTheImagesOneByOne) {
  engine::SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", GetParam() == 1080 ? 1080 : 540, GetParam() == 1080 ? 1920 : 960, false}));
  play(1);
  expectSame(window, "a window at rest");
  const Swap swap = game->getLevel()->getPossibleSwaps().front();
  swipe(swap.cookieA->getCol(), swap.cookieA->getRow(), swap.cookieB->getCol() - swap.cookieA->getCol(),
        swap.cookieB->getRow() - swap.cookieA->getRow());
  backend.stepFrames(20);
  expectSame(window, "a window in the turn");
  ASSERT_TRUE(waitForInput());
  expectSame(window, "a window after the turn");
}

// A frame draws again only where something changed, over what the output still shows from the
// frame before: what it gives must be the frame drawn whole, pixel for pixel. Frames are drawn
// one over the other through the pieces dropping in, a choice, the hint, a turn and a panel,
// and every fifth is read back and drawn again whole.
TEST_P(BoardPictureTest, AFrameDrawnInPartsIsTheFrameDrawnWhole) {
  engine::HeadlessBackend& out = output();
  PlayerStats::saveCurrentLevel(1);
  engine::Director::shared().reset();
  root = GameScene::createScene();
  engine::Director::shared().runWithScene(root);
  game = dynamic_cast<GameScene*>(root->getChildByName("Canvas")->getChildByName("GameScene"));
  ASSERT_NE(game, nullptr);
  out.drawFrame();
  const auto counts = [] { return engine::Director::shared().getRedrawCounts(); };
  const auto before = counts();
  int checked = 0;
  auto frames = [&](int count, const std::string& what) {
    for (int frame = 1; frame <= count; ++frame) {
      backend.stepFrames(1);
      out.drawFrame();
      if (frame % 5 != 0) continue;
      const std::vector<std::uint32_t> inParts = out.readFrame();
      engine::markDirty();
      const std::vector<std::uint32_t> whole = out.readFrame();
      ASSERT_EQ(inParts.size(), whole.size());
      long differ = 0, first = -1;
      for (std::size_t i = 0; i < whole.size(); ++i) {
        if (inParts[i] == whole[i]) continue;
        if (first < 0) first = long(i);
        ++differ;
      }
      EXPECT_EQ(differ, 0) << what << ", frame " << frame << ": first at " << first % long(out.outputSize().width)
                           << "," << first / long(out.outputSize().width);
      ++checked;
    }
  };
  frames(80, "the pieces dropping in");
  backend.touchDown(1, cell(4, 4));
  frames(5, "a piece chosen");
  backend.touchUp(1, cell(4, 4));
  backend.advance(GameScene::hintDelaySeconds);
  ASSERT_FALSE(game->getHintedPieces().empty());
  frames(30, "the hint");
  const Swap swap = game->getLevel()->getPossibleSwaps().front();
  backend.touchDown(1, cell(float(swap.cookieA->getCol()), float(swap.cookieA->getRow())));
  backend.stepFrames(1);
  backend.touchMove(1, cell(float(swap.cookieB->getCol()), float(swap.cookieB->getRow())));
  frames(120, "the turn");
  backend.touchUp(1, cell(float(swap.cookieB->getCol()), float(swap.cookieB->getRow())));
  ASSERT_TRUE(waitForInput());
  out.drawFrame();
  // The top panel's counts growing and shrinking: where a longer text showed is drawn again.
  auto* score = dynamic_cast<engine::Label*>(find("TopPanel/scoreAndTargetLabel"));
  auto* moves = dynamic_cast<engine::Label*>(find("TopPanel/countdownLabel"));
  ASSERT_NE(score, nullptr);
  ASSERT_NE(moves, nullptr);
  for (const auto& [scoreText, movesText] : {std::pair<const char*, const char*>{"123450/50000", "7"}, {"5/50000", "18"},
                                             {"98760/50000", "3"}}) {
    score->setString(scoreText);
    moves->setString(movesText);
    frames(5, std::string("the counts ") + scoreText + " and " + movesText);
  }
  tap(find("TopPanel/buttonPause"));
  frames(25, "the pause panel sliding in");
  EXPECT_GT(checked, 40);
  // Most frames drew parts: the check above compared something.
  const auto after = counts();
  EXPECT_GT(after.frames - before.frames - (after.whole - before.whole), 150u);
}

// A new score or moves count draws again only around its label (and the images of the top
// panel it lies on), never the whole frame: the rest of the output stays as it was, and the
// frame is the one drawn whole.
TEST_P(BoardPictureTest, ANewScoreOrMovesCountDrawsOnlyAroundItsLabel) {
  engine::HeadlessBackend& out = output();
  play(1);
  out.drawFrame();
  const engine::Director& director = engine::Director::shared();
  const engine::DrawnArea panel = find("TopPanel")->lastDrawnArea();
  ASSERT_FALSE(panel.empty());
  const double frameArea = double(out.outputSize().width) * out.outputSize().height;
  for (const auto& [path, text] : {std::pair<std::string, std::string>{"TopPanel/scoreAndTargetLabel", "1230/50000"},
                                   {"TopPanel/countdownLabel", "7"}}) {
    SCOPED_TRACE(path);
    auto* label = dynamic_cast<engine::Label*>(find(path));
    ASSERT_NE(label, nullptr);
    const engine::DrawnArea showed = label->lastDrawnArea();
    ASSERT_FALSE(showed.empty());
    const auto counts = director.getRedrawCounts();
    label->setString(text);
    const std::vector<std::uint32_t> inParts = out.readFrame();
    EXPECT_EQ(director.getRedrawCounts().frames, counts.frames + 1) << "no frame drawn for the new text";
    EXPECT_EQ(director.getRedrawCounts().whole, counts.whole) << "the whole frame was drawn";
    engine::DrawnArea around = showed;
    around.add(label->lastDrawnArea());
    double area = 0;
    bool holdsTheLabel = false;
    for (const engine::Rect& part : director.getLastRedrawn()) {
      area += double(part.size.width) * part.size.height;
      EXPECT_GE(part.minX(), panel.left - 1);
      EXPECT_LE(part.maxX(), panel.right + 1);
      EXPECT_GE(part.minY(), panel.top - 1);
      EXPECT_LE(part.maxY(), panel.bottom + 1);
      holdsTheLabel = holdsTheLabel || (part.minX() <= around.left && part.maxX() >= around.right &&
                                        part.minY() <= around.top && part.maxY() >= around.bottom);
    }
    EXPECT_TRUE(holdsTheLabel) << "where the text showed and shows now is not drawn again";
    // The top panel's picture is about a sixth of the output.
    EXPECT_LT(area, frameArea / 4);
    engine::markDirty();
    EXPECT_EQ(out.readFrame(), inParts) << "the frame drawn in parts is not the frame drawn whole";
  }
}

// At rest nothing is drawn and nothing is shown on the screen, however often the window is
// asked for a frame; the hint's pulse then draws its two pieces at its own pace, not the frame
// rate, and nothing around them: the neighbours a swollen piece overlaps are copied pixel for
// pixel, so a part may cut them. Its frames walk only the nodes near the pair. Counted in the
// window (the dummy video driver's) as the loop asks it to draw.
TEST_P(BoardPictureTest, AtRestNothingIsDrawnAndTheHintDrawsOnlyItsPairAtItsOwnPace) {
  engine::SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", GetParam() == 1080 ? 1080 : 540, GetParam() == 1080 ? 1920 : 960, false}));
  const engine::Director& director = engine::Director::shared();
  play(1);
  window.renderFrame();
  const auto presents = window.getPresentCount();
  const auto drawn = director.getRedrawCounts().frames;
  for (int frame = 0; frame < 120; ++frame) {
    backend.stepFrames(1);
    window.renderFrame();
  }
  EXPECT_EQ(window.getPresentCount(), presents) << "frames shown at rest";
  EXPECT_EQ(director.getRedrawCounts().frames, drawn) << "frames drawn at rest";

  backend.advance(GameScene::hintDelaySeconds);
  const auto hinted = game->getHintedPieces();
  ASSERT_EQ(hinted.size(), 2u);
  window.renderFrame();
  // The pair at its largest (1.15 times its size) on the output, with the few pixels a part
  // keeps around what it draws, and as wide again as a part is made for clearing it (from a
  // multiple of 4 pixels, in runs of 16).
  const float k = window.outputSize().width / 1080.0f, height = window.outputSize().height;
  float left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
  for (const auto& piece : hinted) {
    const engine::Sprite* image = piece->getSprite();
    const engine::Vec2 at = image->getParent()->convertToWorldSpace(image->getPosition());
    const engine::Size size = image->getContentSize();
    left = std::min(left, at.x - size.width * 1.15f / 2);
    right = std::max(right, at.x + size.width * 1.15f / 2);
    bottom = std::min(bottom, at.y - size.height * 1.15f / 2);
    top = std::max(top, at.y + size.height * 1.15f / 2);
  }
  const float spare = 4;
  const engine::Rect pair(left * k - spare - 4, height - top * k - spare, (right - left) * k + 2 * spare + 4 + 16,
                          (top - bottom) * k + 2 * spare);
  // The nodes shown in the frame, and those of them that showed over the pair's box: a frame
  // that draws the pair again walks only those (to measure it, and to draw it), not the board,
  // its cells or the bar above.
  const std::function<void(const engine::Node&, std::uint64_t, int&, int&)> count =
      [&](const engine::Node& node, std::uint64_t frame, int& shown, int& near) {
        if (!node.isVisible() || node.lastDrawnIn() != frame) return;
        ++shown;
        const engine::DrawnArea& a = node.lastDrawnArea();
        if (!a.empty() && a.left < pair.maxX() && pair.minX() < a.right && a.top < pair.maxY() && pair.minY() < a.bottom)
          ++near;
        for (const auto& child : node.getChildren()) count(*child, frame, shown, near);
      };
  const auto shownBefore = window.getPresentCount();
  for (int frame = 0; frame < 60; ++frame) {
    backend.stepFrames(1);
    const auto before = window.getPresentCount();
    const auto visitsBefore = director.getRedrawCounts().nodeVisits;
    window.renderFrame();
    if (window.getPresentCount() == before) continue;
    int shownNodes = 0, nearNodes = 0;
    count(*root, hinted[0]->getSprite()->lastDrawnIn(), shownNodes, nearNodes);
    const auto visits = director.getRedrawCounts().nodeVisits - visitsBefore;
    // Three walks at most: the pair measured where it shows now, the parts measured for the
    // images they cut, and the parts drawn.
    EXPECT_LE(visits, 3u * unsigned(nearNodes)) << "frame " << frame << " walked " << visits << " nodes of the "
                                                 << shownNodes << " shown; " << nearNodes << " lie near the pair";
    double area = 0;
    for (const engine::Rect& part : director.getLastRedrawn()) {
      area += double(part.size.width) * part.size.height;
      EXPECT_TRUE(part.minX() >= pair.minX() && part.minY() >= pair.minY() && part.maxX() <= pair.maxX() &&
                  part.maxY() <= pair.maxY())
          << "frame " << frame << " drew " << part.origin.x << "," << part.origin.y << " " << part.size.width << "x"
          << part.size.height << ", outside the swollen pair " << pair.origin.x << "," << pair.origin.y << " "
          << pair.size.width << "x" << pair.size.height;
    }
    EXPECT_GT(area, 0);
  }
  const double shown = double(window.getPresentCount() - shownBefore);
  EXPECT_NEAR(shown, 1 / GameScene::hintPulseInterval, 2) << "frames shown in a second of the hint";
}

INSTANTIATE_TEST_SUITE_P(Outputs, BoardPictureTest, ::testing::Values(1080, 540),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });
