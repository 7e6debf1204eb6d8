// Images and atlas indexes that must not hurt the game: a file whose header claims a huge
// picture, frames whose numbers make no sense, and every image of the game turned at any angle
// on a full-size output.

#include <SDL.h>
#include <SDL_image.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "EngineFixture.h"
#include "TestAssets.h"
#include "engine/FileUtils.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture.h"
#include "render/RenderContext.h"

using namespace engine;

namespace {

void putBigEndian(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void putChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& body) {
  putBigEndian(out, std::uint32_t(body.size()));
  std::vector<unsigned char> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  putBigEndian(out, SDL_crc32(0, typed.data(), typed.size()));
}

// A PNG file that a decoder takes at its word: a well-formed header of the given size (checksums
// right) and a short broken image stream, so the decoder gets as far as making the picture.
std::vector<unsigned char> claimingPng(std::uint32_t w, std::uint32_t h) {
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<unsigned char> header;
  putBigEndian(header, w);
  putBigEndian(header, h);
  for (unsigned char b : {8, 6, 0, 0, 0}) header.push_back(b);  // 8-bit RGBA, no interlace
  putChunk(out, "IHDR", header);
  putChunk(out, "IDAT", {0x78, 0x9c, 0x01, 0x02, 0x03, 0x04});
  putChunk(out, "IEND", {});
  return out;
}

// A JPEG file's start: its marker, a JFIF segment and a frame header claiming the given size
// (or none), then its end; the decoder would take the frame header at its word.
std::vector<unsigned char> claimingJpeg(std::uint32_t w, std::uint32_t h, bool frame = true) {
  std::vector<unsigned char> out = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0,
                                    1,    1,    0,    0,    1,    0,    1,    0,   0};
  if (frame) {
    for (unsigned char b : {0xff, 0xc0, 0x00, 0x11, 0x08}) out.push_back(b);
    for (std::uint32_t v : {h, w}) {
      out.push_back(static_cast<unsigned char>(v >> 8));
      out.push_back(static_cast<unsigned char>(v));
    }
    for (unsigned char b : {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}) out.push_back(b);
  } else {
    static const unsigned char comment[] = {0xff, 0xfe, 0x00, 0x08, 'n', 'i', 'b', 'b', 'l', 'e'};
    for (unsigned char b : comment) out.push_back(b);
  }
  out.push_back(0xff);
  out.push_back(0xd9);
  return out;
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

bool near(HeadlessBackend::Pixel p, HeadlessBackend::Pixel q) {
  return std::abs(p.r - q.r) < 40 && std::abs(p.g - q.g) < 40 && std::abs(p.b - q.b) < 40;
}

}  // namespace

class ImageSafetyTest : public EngineTest {
 protected:
  void TearDown() override {
    SpriteFrameCache::shared().removeAll();
    TextureCache::shared().removeAll();
    EngineTest::TearDown();
  }
  void bytes(const std::string& name, const std::vector<unsigned char>& data) {
    std::ofstream(assets.root + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  TestAssets assets;
};

// The size is read from the header before anything is decoded: a file claiming 30000 x 30000
// costs nothing and is refused with one line naming it; 8192 a side still loads.
TEST_F(ImageSafetyTest, ImagesClaimingTooManyPixelsAreRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    std::vector<unsigned char> data;
    const char* message;
  };
  const std::vector<unsigned char> wholeSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const Case cases[] = {
      {"huge.png", claimingPng(30000, 30000), "huge.png: cannot load image: it claims 30000x30000 pixels, more than 8192x8192"},
      {"wide.png", claimingPng(8193, 1), "wide.png: cannot load image: it claims 8193x1 pixels"},
      {"deep/tall.png", claimingPng(1, 4000000000u), "deep/tall.png: cannot load image: it claims 1x4000000000 pixels"},
      {"none.png", claimingPng(0, 7), "none.png: cannot load image: the image has no pixels"},
      {"short.png", wholeSignature, "short.png: cannot load image: not a PNG or JPEG image"},
      {"text.png", {'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g', ' ', 'f', 'i', 'l', 'e', ' ', 'o', 'f', ' ', 't', 'e', 'x', 't', '!', '!'},
       "text.png: cannot load image: not a PNG or JPEG image"},
      {"huge.jpg", claimingJpeg(30000, 30000), "huge.jpg: cannot load image: it claims 30000x30000 pixels, more than 8192x8192"},
      {"wide.jpg", claimingJpeg(8193, 1), "wide.jpg: cannot load image: it claims 8193x1 pixels"},
      {"none.jpg", claimingJpeg(0, 7), "none.jpg: cannot load image: the image has no pixels"},
      {"frameless.jpg", claimingJpeg(0, 0, false), "frameless.jpg: cannot load image: a JPEG image without a readable frame header"},
  };
  std::filesystem::create_directories(assets.root + "/deep");
  const long before = peakKilobytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bytes(c.name, c.data);
    logLines.clear();
    EXPECT_EQ(TextureCache::shared().addImage(c.name), nullptr);
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find(c.message), std::string::npos) << logLines[0];
    EXPECT_EQ(logLines[0].find(assets.root), std::string::npos) << "names the file by its place under the asset root";
  }
  EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "kilobytes taken by refused images";

  assets.png("side.png", Texture::maxSide, 2, {{0, 0, Texture::maxSide, 2, 9, 9, 9}});
  auto side = TextureCache::shared().addImage("side.png");
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side->getPixelsWide(), Texture::maxSide);
}

namespace {
// One frame of a 64 x 32 sheet per case: two that make sense and many that do not.
std::string sheetIndex() {
  struct Frame {
    const char* name;
    const char* rect;
    const char* offset;
    const char* source;
    bool rotated;
  };
  const Frame frames[] = {
      {"good.png", "{{0,0},{32,32}}", "{0,0}", "{32,32}", false},
      {"trimmed.png", "{{32,0},{16,16}}", "{1,-1}", "{20,20}", false},
      {"turned.png", "{{48,0},{32,16}}", "{0,0}", "{32,16}", true},
      {"nan.png", "{{-nan,0},{16,16}}", "{0,0}", "{16,16}", false},
      {"infinite.png", "{{0,0},{1e999,16}}", "{0,0}", "{16,16}", false},
      {"left.png", "{{-4,0},{16,16}}", "{0,0}", "{16,16}", false},
      {"narrow.png", "{{0,0},{-16,16}}", "{0,0}", "{16,16}", false},
      {"outside.png", "{{60,0},{16,16}}", "{0,0}", "{16,16}", false},
      {"turnedout.png", "{{40,0},{8,32}}", "{0,0}", "{8,32}", true},
      {"nanoffset.png", "{{0,0},{16,16}}", "{-nan,0}", "{16,16}", false},
      {"faroffset.png", "{{0,0},{16,16}}", "{500,0}", "{32,32}", false},
      {"smallsource.png", "{{0,0},{16,16}}", "{0,0}", "{4,4}", false},
      {"hugesource.png", "{{0,0},{16,16}}", "{0,0}", "{1000000000,16}", false},
      {"negsource.png", "{{0,0},{16,16}}", "{0,0}", "{-16,16}", false},
  };
  std::string xml = "<plist><dict><key>frames</key><dict>";
  for (const Frame& f : frames)
    xml += std::string("<key>") + f.name + "</key><dict><key>frame</key><string>" + f.rect +
           "</string><key>offset</key><string>" + f.offset + "</string><key>rotated</key>" +
           (f.rotated ? "<true/>" : "<false/>") + "<key>sourceSize</key><string>" + f.source + "</string></dict>";
  return xml + "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
               "<key>textureFileName</key><string>Sheet.png</string></dict></dict></plist>";
}
}  // namespace

// A frame whose numbers make no sense is left out with a line naming it and the index; the
// other frames of the sheet load and draw.
TEST_F(ImageSafetyTest, FramesThatMakeNoSenseAreLeftOutAndTheRestLoad) {
  assets.png("atlas/Sheet.png", 64, 32, {{0, 0, 32, 32, 255, 0, 0}});
  assets.text("atlas/Sheet.plist", sheetIndex());
  EXPECT_EQ(SpriteFrameCache::shared().addSpriteFramesWithFile("atlas/Sheet.plist"), 3u);
  for (const char* kept : {"good.png", "trimmed.png", "turned.png"}) EXPECT_TRUE(SpriteFrameCache::shared().hasFrame(kept)) << kept;
  const std::pair<const char*, const char*> refused[] = {
      {"nan.png", "has a number that is not finite"},
      {"infinite.png", "has a number that is not finite"},
      {"left.png", "has a negative rectangle"},
      {"narrow.png", "has a negative rectangle"},
      {"outside.png", "lies outside its 64x32 texture"},
      {"turnedout.png", "lies outside its 64x32 texture"},
      {"nanoffset.png", "has a number that is not finite"},
      {"faroffset.png", "has an offset that puts it outside its source size"},
      {"smallsource.png", "has a source size that cannot hold its rectangle"},
      {"hugesource.png", "has a source size that cannot hold its rectangle"},
      {"negsource.png", "has a source size that cannot hold its rectangle"},
  };
  for (auto& [name, why] : refused) {
    EXPECT_FALSE(SpriteFrameCache::shared().hasFrame(name)) << name;
    EXPECT_TRUE(logged(std::string("atlas/Sheet.plist: frame \"") + name + "\" " + why)) << name;
  }

  scene->addChild(LayerColor::create({0, 0, 255, 255}, {1080, 1920}), -10);
  auto good = Sprite::createWithSpriteFrameName("good.png");
  good->setPosition(540, 960);
  good->setScale(5);
  good->setRotation(30);
  scene->addChild(good);
  const auto centre = backend.pixelAtDesign({540, 960});
  EXPECT_TRUE(near(centre, {255, 0, 0, 255}));
}

// The reader for tools and fuzzing loads nothing: the caller gives the texture's size.
TEST_F(ImageSafetyTest, AnIndexIsReadAgainstAGivenTextureSizeWithoutLoadingIt) {
  std::string asked;
  const auto size = [&](const std::string& path, int& wide, int& high) {
    asked = path;
    wide = 64;
    high = 32;
    return true;
  };
  FrameIndex index;
  ASSERT_TRUE(SpriteFrameCache::readFrameIndex(sheetIndex(), "atlas/Sheet.plist", "", size, index));
  EXPECT_EQ(asked, "atlas/Sheet.png");
  EXPECT_EQ(index.texturePath, "atlas/Sheet.png");
  ASSERT_EQ(index.frames.size(), 3u);
  EXPECT_EQ(index.frames[0].first, "good.png");
  EXPECT_EQ(index.frames[0].second.rect.size, Size(32, 32));
  EXPECT_EQ(TextureCache::shared().size(), 0u);
  EXPECT_EQ(SpriteFrameCache::shared().size(), 0u);

  const auto none = [](const std::string&, int&, int&) { return false; };
  EXPECT_FALSE(SpriteFrameCache::readFrameIndex(sheetIndex(), "atlas/Sheet.plist", "", none, index));
  EXPECT_TRUE(logged("atlas/Sheet.plist: its texture atlas/Sheet.png cannot be loaded"));
  EXPECT_FALSE(SpriteFrameCache::readFrameIndex("<plist><dict>", "cut.plist", "", size, index));
  EXPECT_TRUE(logged("cut.plist: not a property list"));
}

// An image is decoded in the background and drawn as it is; once the renderer has it, its
// decoded pixels are let go, and a new renderer (another back end) gets them decoded again.
// A picture loaded from anywhere on disk keeps its file's bytes: replaced or removed after
// loading, it still shows what it was.
TEST_F(ImageSafetyTest, DecodedPixelsAreLetGoOnceDrawnAndMadeAgainForANewRenderer) {
  assets.png("half.png", 40, 20, {{0, 0, 20, 20, 255, 0, 0}, {20, 0, 20, 20, 0, 0, 255}});
  const std::string picture = assets.root + "/friend.png";
  assets.png("friend.png", 10, 10, {{0, 0, 10, 10, 0, 255, 0}});
  auto cached = TextureCache::shared().addImage("half.png");
  auto loaded = Texture::loadFile(picture);
  ASSERT_NE(cached, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(cached->getPixelsWide(), 40) << "the size comes from the header, before any decoding";
  EXPECT_EQ(cached->getPixelsHigh(), 20);
  std::filesystem::remove(picture);

  auto half = Sprite::create("half.png");
  half->setPosition(54, 150);
  scene->addChild(half);
  auto green = std::make_shared<SpriteFrame>();
  green->texture = loaded;
  green->rect = Rect(0, 0, 10, 10);
  green->originalSize = Size(10, 10);
  auto friendPicture = Sprite::createWithSpriteFrame(green);
  friendPicture->setPosition(54, 50);
  friendPicture->setScale(8);
  scene->addChild(friendPicture);

  HeadlessBackend second(108, 192);
  ASSERT_TRUE(second.open({}));
  for (HeadlessBackend* output : {&backend, &second}) {
    SCOPED_TRACE(output == &backend ? "the first renderer" : "a new renderer");
    EXPECT_TRUE(near(output->pixelAtDesign({44, 150}), {255, 0, 0, 255}));
    EXPECT_TRUE(near(output->pixelAtDesign({64, 150}), {0, 0, 255, 255}));
    const auto g = output->pixelAtDesign({54, 50});
    EXPECT_TRUE(near(g, {0, 255, 0, 255})) << int(g.r) << " " << int(g.g) << " " << int(g.b);
    EXPECT_EQ(cached->data().surface, nullptr) << "the renderer holds the picture; the decoded copy is gone";
    EXPECT_EQ(loaded->data().surface, nullptr);
  }
  EXPECT_FALSE(logged("cannot load image"));
}

// The game's own pictures may be JPEG files (the splash is one): sized from the frame header,
// decoded in the background and drawn like any other. A picture from anywhere on disk (one
// downloaded) is taken only as a PNG, whatever it is called.
TEST_F(ImageSafetyTest, TheGamesOwnJpegPicturesDrawAndAPictureFromDiskMustBeAPng) {
  SDL_Surface* solid = SDL_CreateRGBSurfaceWithFormat(0, 40, 20, 24, SDL_PIXELFORMAT_RGB24);
  ASSERT_NE(solid, nullptr);
  SDL_FillRect(solid, nullptr, SDL_MapRGB(solid->format, 220, 40, 40));
  SDL_FillRect(solid, std::array<SDL_Rect, 1>{SDL_Rect{20, 0, 20, 20}}.data(), SDL_MapRGB(solid->format, 40, 40, 220));
  ASSERT_EQ(IMG_SaveJPG(solid, (assets.root + "/photo.jpg").c_str(), 95), 0) << IMG_GetError();
  ASSERT_EQ(IMG_SaveJPG(solid, (assets.root + "/download.png").c_str(), 95), 0) << IMG_GetError();
  SDL_FreeSurface(solid);

  auto photo = TextureCache::shared().addImage("photo.jpg");
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->getPixelsWide(), 40);
  EXPECT_EQ(photo->getPixelsHigh(), 20);
  auto sprite = Sprite::create("photo.jpg");
  sprite->setPosition(54, 150);
  scene->addChild(sprite);
  EXPECT_TRUE(near(backend.pixelAtDesign({44, 150}), {220, 40, 40, 255}));
  EXPECT_TRUE(near(backend.pixelAtDesign({64, 150}), {40, 40, 220, 255}));
  EXPECT_FALSE(logged("cannot load image"));

  EXPECT_EQ(Texture::loadFile(assets.root + "/download.png"), nullptr);
  EXPECT_TRUE(logged("download.png: cannot load image: not a PNG image"));
}

// A file whose header is sound and whose pixels are not is found out when it is first drawn:
// one line naming it, nothing drawn, and no second try on later frames.
TEST_F(ImageSafetyTest, AnImageWhosePixelsDoNotDecodeSaysSoOnceAndDrawsNothing) {
  const auto empty = backend.pixelAtDesign({54, 96});
  bytes("broken.png", claimingPng(16, 16));
  auto broken = Sprite::create("broken.png");
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->getContentSize(), Size(16, 16));
  broken->setPosition(54, 96);
  broken->setScale(4);
  scene->addChild(broken);
  logLines.clear();
  const auto shown = backend.pixelAtDesign({54, 96});
  backend.drawFrame();
  backend.drawFrame();
  const auto said = std::count_if(logLines.begin(), logLines.end(), [](const std::string& line) {
    return line.find("broken.png: cannot load image") != std::string::npos;
  });
  EXPECT_EQ(said, 1);
  EXPECT_EQ(shown.r, empty.r);
  EXPECT_EQ(shown.g, empty.g);
  EXPECT_EQ(shown.b, empty.b);
}

// Every image the game ships, stretched over the output and turned: the software renderer used
// to read outside a big image here and crash. Half the design size is output enough for that.
std::vector<std::string> shippedImages() {
  std::vector<std::string> images;
  const std::filesystem::path root(NIBBLEBOX_BUILT_ASSETS);
  std::error_code missing;
  for (std::filesystem::recursive_directory_iterator it(root, missing), end; it != end; it.increment(missing))
    if (it->path().extension() == ".png" || it->path().extension() == ".jpg") images.push_back(it->path().lexically_relative(root).string());
  std::sort(images.begin(), images.end());
  return images;
}

class TurnedImagesTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    Director::shared().reset();
    setLogSink([this](const std::string& line) { logLines.push_back(line); });
    ASSERT_TRUE(backend.open({}));
    setCurrentBackend(&backend);
    FileUtils::setAssetRoot(NIBBLEBOX_BUILT_ASSETS);
  }
  void TearDown() override {
    Director::shared().reset();
    TextureCache::shared().removeAll();
    setCurrentBackend(nullptr);
    setLogSink(nullptr);
  }
  // Pixels of the frame that are not the magenta background (one drawing, read whole).
  int pixelsShown() {
    const std::string png = ::testing::TempDir() + "/turned-" + std::to_string(getpid()) + ".png";
    // No picture is a failure, not an empty picture: 0 against 0 would pass without drawing.
    if (!backend.saveScreenshot(png)) {
      ADD_FAILURE() << "no screenshot at " << png;
      return 0;
    }
    SDL_Surface* loaded = IMG_Load(png.c_str());
    std::remove(png.c_str());
    if (!loaded) {
      ADD_FAILURE() << "the screenshot cannot be read: " << IMG_GetError();
      return 0;
    }
    SDL_Surface* shot = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    int shown = 0;
    for (int y = 0; y < shot->h; ++y) {
      const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(shot->pixels) + y * shot->pitch);
      for (int x = 0; x < shot->w; ++x) shown += (row[x] & 0xffffff) != 0xff00ff;
    }
    SDL_FreeSurface(shot);
    return shown;
  }
  HeadlessBackend backend{540, 960};
  std::vector<std::string> logLines;
};

TEST(TurnedImages, TheBuiltAssetRootHoldsTheGamesImages) { EXPECT_GT(shippedImages().size(), 50u); }

TEST_P(TurnedImagesTest, DrawsTurnedAtAnyAngle) {
  auto scene = Scene::create();
  scene->addChild(LayerColor::create({255, 0, 255, 255}, {1080, 1920}), -10);
  auto image = Sprite::create(GetParam());
  ASSERT_TRUE(image->hasImage());
  const Size size = image->getContentSize();
  image->setScale(std::max(1080 / size.width, 1920 / size.height));
  image->setPosition(540, 960);
  scene->addChild(image);
  Director::shared().runWithScene(scene);
  backend.stepFrames(1);
  // Turned, the image still covers a good part of what it covered upright (an empty image
  // covers nothing either way).
  const int upright = pixelsShown();
  for (float degrees : {1.0f, 33.0f, 90.0f, 271.5f}) {
    SCOPED_TRACE(degrees);
    image->setRotation(degrees);
    EXPECT_GE(pixelsShown(), upright / 4);
  }
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(ShippedImages, TurnedImagesTest, ::testing::ValuesIn(shippedImages()), testName);
