// What drawing costs in images once a screen is up: no PNG decoded and no picture handed to
// the renderer again, frame after frame, whether the board is drawn from its pictures or image
// by image; a panel that started hidden comes up with the pixels decoded while it was hidden.

#include <chrono>
#include <thread>

#include "EngineFixture.h"
#include "PlaySceneFixture.h"
#include "TestAssets.h"
#include "engine/BakedLayer.h"
#include "engine/ImageWork.h"
#include "engine/Label.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "render/ImageDecoder.h"

using namespace engine;

namespace {
// The background decoder's work is done (it decodes what a screen asked for and has not shown,
// on its own thread): counted from then on, every decode is one a frame asked for.
bool decoderIdle() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ImageDecoder::shared().idle()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::shared_ptr<Node> placed(std::shared_ptr<Node> node, float x, float y) {
  node->setPosition(x, y);
  return node;
}
}  // namespace

class ImageWorkTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    assets.png("opaque.png", 60, 40, {{0, 0, 60, 40, 200, 30, 30}});
    assets.png("ringed.png", 50, 50, {{10, 10, 30, 30, 30, 200, 30}});  // see-through around
    assets.png("panel.png", 300, 300, {{0, 0, 300, 300, 30, 30, 200}});
  }
  void TearDown() override {
    TextureCache::shared().removeAll();
    EngineTest::TearDown();
  }
  // Two images and a label shown, a panel's image hidden; one frame drawn.
  void buildScreen() {
    scene->addChild(placed(Sprite::create("opaque.png"), 200, 300));
    scene->addChild(placed(Sprite::create("ringed.png"), 500, 300));
    scene->addChild(placed(Label::create("42", "", 40), 540, 1500));
    panel = Sprite::create("panel.png");
    panel->setVisible(false);
    scene->addChild(placed(panel, 540, 960));
    backend.drawFrame();
  }
  void drawFrames(HeadlessBackend& output, int count) {
    for (int frame = 0; frame < count; ++frame) {
      output.stepFrames(1);
      output.drawFrame();
    }
  }
  TestAssets assets;
  std::shared_ptr<Sprite> panel;
};

TEST_F(ImageWorkTest, AScreenDecodesEachImageOnceAndAtRestNothingMore) {
  const ImageWork start = imageWork();
  buildScreen();
  ASSERT_TRUE(decoderIdle());
  const ImageWork first = imageWork();
  EXPECT_EQ(first.decodes - start.decodes, 3u) << "each file once, the hidden panel's too";
  EXPECT_EQ(first.uploads - start.uploads, 3u) << "the two images shown and the label's text";

  drawFrames(backend, 100);
  EXPECT_EQ(imageWork().decodes, first.decodes);
  EXPECT_EQ(imageWork().uploads, first.uploads);

  // The panel comes up: its pixels were decoded while it was hidden and are only handed over.
  panel->setVisible(true);
  const auto shown = backend.pixelAtDesign({540, 960});
  EXPECT_EQ(shown.b, 200);
  EXPECT_EQ(shown.r, 30);
  EXPECT_EQ(imageWork().decodes, first.decodes);
  EXPECT_EQ(imageWork().uploads, first.uploads + 1);
  drawFrames(backend, 100);
  EXPECT_EQ(imageWork().decodes, first.decodes);
  EXPECT_EQ(imageWork().uploads, first.uploads + 1);
}

// A second output (a new renderer) gets each image it shows once, decoded again from its file
// since the first renderer's copy was all that was kept, and then nothing more.
TEST_F(ImageWorkTest, ASecondOutputGetsEachImageOnceAndAtRestNothingMore) {
  buildScreen();
  ASSERT_TRUE(decoderIdle());
  HeadlessBackend other{216, 384};
  ASSERT_TRUE(other.open({}));
  const ImageWork before = imageWork();
  other.drawFrame();
  const ImageWork first = imageWork();
  EXPECT_EQ(first.decodes - before.decodes, 2u);
  EXPECT_EQ(first.uploads - before.uploads, 3u);
  EXPECT_EQ(other.pixelAtDesign({200, 300}).r, 200);
  drawFrames(other, 100);
  EXPECT_EQ(imageWork().decodes, first.decodes);
  EXPECT_EQ(imageWork().uploads, first.uploads);
}

// The play scene of level 1 at the benchmark's size, its board drawn from its pictures (true)
// or image by image (false).
class PlayFrameImageWorkTest : public PlaySceneTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlayFrameImageWorkTest, AHundredFramesAtRestDecodeNothingAndUploadNothing) {
  writeLevel(1, {"111111111", "111111111", "111111111", "111111111", "111111111", "111111111", "111111111",
                 "111111111", "111111111"},
             "\"targetScore\":50000,\"moves\":20,\"time\":0,\"isTimed\":0");
  HeadlessBackend full{1080, 1920};
  ASSERT_TRUE(full.open({}));
  play(1);
  BakedLayer* board = game->getBoardPicture();
  BakedLayer* needle = game->getNeedlePicture();
  board->setBaking(GetParam());
  needle->setBaking(GetParam());
  full.drawFrame();
  ASSERT_TRUE(decoderIdle());
  const ImageWork first = imageWork();
  const auto boardBakes = board->getBakeCount(), needleBakes = needle->getBakeCount();
  EXPECT_GT(first.uploads, 0u);
  for (int frame = 0; frame < 100; ++frame) {
    backend.stepFrames(1);
    full.drawFrame();
  }
  EXPECT_TRUE(game->acceptsBoardInput());
  EXPECT_EQ(imageWork().decodes - first.decodes, 0u);
  EXPECT_EQ(imageWork().uploads - first.uploads, 0u);
  EXPECT_EQ(board->getBakeCount(), boardBakes);
  EXPECT_EQ(needle->getBakeCount(), needleBakes);
}

INSTANTIATE_TEST_SUITE_P(BoardDrawn, PlayFrameImageWorkTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "FromItsPictures" : "ImageByImage"; });
