/*
 * Draws atlas frames, plain images, colour layers and text into the headless backend and checks
 * the resulting pixels, along with the frame index and the texture cache behind them. The fixture
 * paints small PNG files and writes an index; the caches load them by name, sprites take their
 * images from there, and pixelAtDesign reads back what the scene drew. Positions are in a 1080 x
 * 1920 design space with y upwards, and the picture has a tenth of that in each direction. Both
 * caches are shared, so the fixture empties them after each test.
 */
#include <SDL_image.h>

#include "EngineFixture.h"
#include "TestAssets.h"
#include "engine/Label.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture.h"

using namespace engine;

namespace {
// Two frames in a 64x32 sheet: "block.png" (red, 32x32) and "tall.png" (16x32, yellow over
// cyan), stored turned clockwise in the right half.
const char* kIndex = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>frames</key><dict>
    <key>block.png</key><dict>
      <key>frame</key><string>{{0,0},{32,32}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><false/><key>sourceSize</key><string>{32,32}</string></dict>
    <key>tall.png</key><dict>
      <key>frame</key><string>{{32,0},{16,32}}</string><key>offset</key><string>{0,0}</string>
      <key>rotated</key><true/><key>sourceSize</key><string>{16,32}</string></dict>
  </dict>
  <key>metadata</key><dict><key>format</key><integer>2</integer>
    <key>textureFileName</key><string>Sheet.png</string></dict>
</dict></plist>)";
}  // namespace

class AtlasRenderTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The tall frame is 16x32 upright but takes 32x16 here, because it is stored turned clockwise:
    // its yellow top points right (x 48..64) and its cyan lower half lies at x 32..48. The index
    // still gives the upright size.
    assets.png("Sheet.png", 64, 32, {{0, 0, 32, 32, 255, 0, 0}, {32, 0, 16, 16, 0, 255, 255}, {48, 0, 16, 16, 255, 255, 0}});
    assets.png("red.png", 100, 100, {{0, 0, 100, 100, 255, 0, 0}});
    assets.png("white.png", 50, 50, {{0, 0, 50, 50, 255, 255, 255}});
    assets.text("Sheet.plist", kIndex);
  }
  void TearDown() override {
    SpriteFrameCache::shared().removeAll();
    TextureCache::shared().removeAll();
    EngineTest::TearDown();
  }
  // Scaling and blending may shift a channel a little, so less than 40 off passes; the colours
  // compared here differ by a full 255 in some channel and cannot be mixed up.
  static bool near(HeadlessBackend::Pixel p, int r, int g, int b) {
    return std::abs(p.r - r) < 40 && std::abs(p.g - g) < 40 && std::abs(p.b - b) < 40;
  }
  TestAssets assets;
};

TEST_F(AtlasRenderTest, FramesAreFoundByNameWithTheirRectangleAndRotation) {
  EXPECT_EQ(SpriteFrameCache::shared().addSpriteFramesWithFile("Sheet.plist"), 2u);
  auto tall = SpriteFrameCache::shared().getSpriteFrameByName("tall.png");
  ASSERT_NE(tall, nullptr);
  EXPECT_TRUE(tall->rotated);
  EXPECT_EQ(tall->rect.origin, Vec2(32, 0));
  EXPECT_EQ(tall->originalSize, Size(16, 32));
  EXPECT_EQ(Sprite::createWithSpriteFrameName("tall.png")->getContentSize(), Size(16, 32));
  EXPECT_EQ(SpriteFrameCache::shared().getSpriteFrameByName("nope.png"), nullptr);
  EXPECT_TRUE(logged("no frame named \"nope.png\""));

  assets.text("Bad.plist", "<plist><dict><key>frames</key><dict><key>x.png</key><dict>"
                           "<key>frame</key><string>{{60,0},{16,16}}</string><key>offset</key><string>{0,0}</string>"
                           "<key>sourceSize</key><string>{16,16}</string></dict></dict></dict></plist>");
  // The frame would reach x = 60 + 16 = 76 in a sheet 64 wide, so it is left out and 0 frames are
  // counted. The index names no texture, hence the second argument.
  EXPECT_EQ(SpriteFrameCache::shared().addSpriteFramesWithFile("Bad.plist", "Sheet.png"), 0u);
  EXPECT_TRUE(logged("Bad.plist: frame \"x.png\" lies outside its 64x32 texture"));
  EXPECT_FALSE(SpriteFrameCache::shared().hasFrame("x.png"));
}

TEST_F(AtlasRenderTest, TheSceneIsDrawnOffScreenWhereItShouldBe) {
  SpriteFrameCache::shared().addSpriteFramesWithFile("Sheet.plist");
  scene->addChild(LayerColor::create({0, 0, 255, 255}, {1080, 1920}), -10);
  auto red = Sprite::create("red.png");
  red->setPosition(200, 1700);
  red->setScale(2);
  scene->addChild(red);
  auto tall = Sprite::createWithSpriteFrameName("tall.png");
  tall->setPosition(540, 960);
  // Ten times 16x32 around (540, 960) covers y 800..1120, split at 960: the probe at 1080 hits the
  // yellow half and the one at 840 the cyan half, so turning the frame back the wrong way would
  // fail both.
  tall->setScale(10);
  scene->addChild(tall);
  auto tinted = Sprite::create("white.png");
  tinted->setPosition(200, 1000);
  tinted->setScale(3);
  tinted->setColor({0, 255, 0});
  scene->addChild(tinted);
  auto hidden = Sprite::create("red.png");
  hidden->setPosition(200, 300);
  hidden->setVisible(false);
  scene->addChild(hidden);
  auto clear = Sprite::create("red.png");
  clear->setPosition(800, 1700);
  clear->setOpacity(0);
  scene->addChild(clear);
  auto text = Label::create("HELLO", "", 200);
  text->setPosition(540, 400);
  scene->addChild(text);

  EXPECT_TRUE(near(backend.pixelAtDesign({200, 1700}), 255, 0, 0));
  EXPECT_TRUE(near(backend.pixelAtDesign({540, 1080}), 255, 255, 0));  // top of the tall frame
  EXPECT_TRUE(near(backend.pixelAtDesign({540, 840}), 0, 255, 255));   // its bottom
  EXPECT_TRUE(near(backend.pixelAtDesign({200, 1000}), 0, 255, 0));
  EXPECT_TRUE(near(backend.pixelAtDesign({200, 300}), 0, 0, 255));
  EXPECT_TRUE(near(backend.pixelAtDesign({800, 1700}), 0, 0, 255));
  EXPECT_TRUE(near(backend.pixelAtDesign({1000, 100}), 0, 0, 255));
  // Steps of 10 design units match one picture pixel each across the text's box. The blue
  // background has no red, so a pixel over 200 belongs to a letter; the low count keeps the check
  // independent of the font's shapes.
  int bright = 0;
  const Rect box = text->getBoundingBox();
  for (float x = box.minX(); x < box.maxX(); x += 10)
    for (float y = box.minY(); y < box.maxY(); y += 10) bright += backend.pixelAtDesign({x, y}).r > 200;
  EXPECT_GT(bright, 5);

  const std::string png = assets.root + "/shot.png";
  ASSERT_TRUE(backend.saveScreenshot(png));
  SDL_Surface* back = IMG_Load(png.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->w, 108);
  EXPECT_EQ(back->h, 192);
  SDL_FreeSurface(back);
}

TEST_F(AtlasRenderTest, UnusedTexturesLeaveTheCache) {
  auto kept = Sprite::create("red.png");
  // The sprite dies at the end of this statement, but its texture stays cached until
  // removeUnusedTextures finds that nothing uses it.
  Sprite::create("white.png");
  EXPECT_EQ(TextureCache::shared().size(), 2u);
  EXPECT_EQ(TextureCache::shared().removeUnusedTextures(), 1u);
  EXPECT_NE(TextureCache::shared().find("red.png"), nullptr);
  // A missing image still gives a sprite, one without a picture, and not a null pointer.
  EXPECT_EQ(Sprite::create("missing.png")->hasImage(), false);
  EXPECT_TRUE(logged("missing.png: cannot load image"));
}

// Only the part of an image that is not transparent is drawn, and it lands where the whole
// image would have put it, mirrored or not; an image with nothing in it draws nothing.
TEST_F(AtlasRenderTest, MostlyEmptyImagesDrawTheirVisiblePartInPlace) {
  assets.png("corner.png", 100, 100, {{70, 10, 20, 20, 255, 0, 0}});
  assets.png("empty.png", 100, 100, {});
  scene->addChild(LayerColor::create({0, 0, 255, 255}, {1080, 1920}), -10);
  auto plain = Sprite::create("corner.png");
  plain->setPosition(300, 1400);
  plain->setScale(3);  // spans x 150..450, y 1250..1550; the square at x 360..420, y 1460..1520
  scene->addChild(plain);
  auto mirrored = Sprite::create("corner.png");
  mirrored->setPosition(800, 600);
  mirrored->setScale(-3, 3);  // spans x 650..950; the square lands at x 680..740
  scene->addChild(mirrored);
  auto nothing = Sprite::create("empty.png");
  nothing->setPosition(540, 960);
  nothing->setScale(5);
  scene->addChild(nothing);

  EXPECT_TRUE(near(backend.pixelAtDesign({390, 1490}), 255, 0, 0));
  EXPECT_TRUE(near(backend.pixelAtDesign({200, 1300}), 0, 0, 255));
  EXPECT_TRUE(near(backend.pixelAtDesign({710, 690}), 255, 0, 0));
  // Where the square would be without mirroring: 650 + 70 x 3 = 860 to 920.
  EXPECT_TRUE(near(backend.pixelAtDesign({890, 690}), 0, 0, 255));
  EXPECT_TRUE(near(backend.pixelAtDesign({540, 960}), 0, 0, 255));
  EXPECT_EQ(nothing->getContentSize(), Size(100, 100));
}
