// A window smaller than the design holds its images at its own size: PNGs of every kind are
// shrunk as their rows are read, to the same pixels as SDL_image's whole decode shrunk
// afterwards; what the output shows is the full-size picture, averaged; and an output that
// grows has its images made again at the larger size.

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "TestAssets.h"
#include "engine/Sprite.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture.h"
#include "render/ImageDecoder.h"
#include "render/RenderContext.h"

using namespace engine;

namespace {

// One PNG as libpng writes it: a colour type, a bit depth, optionally interlaced, and for a
// palette or a grey or RGB picture a transparent entry or colour (tRNS).
struct PngKind {
  const char* name;
  int colour;
  int depth;
  bool interlaced;
  bool transparentEntry;
};

// A picture with edges, gradients, see-through parts and a fully transparent band, odd-sized
// so the shrunk copy's pixels cover unequal spans.
Uint8 valueAt(int x, int y, int channel) { return Uint8((x * 37 + y * 11 + channel * 71) % 256); }
Uint8 alphaAt(int x, int y) {
  if (y < 3) return 0;                  // a transparent band along the top
  if (x > 30) return 255;               // an opaque block
  return Uint8((x * 9 + y * 5) % 256);  // every opacity in between
}

void writePng(const std::string& path, const PngKind& kind, int w, int h) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), kind.depth, kind.colour,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;
  if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < (1 << kind.depth); ++i)
      palette.push_back(png_color{Uint8(i * 40), Uint8(255 - i * 30), Uint8(i * 90)});
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (kind.transparentEntry) {
      paletteAlpha = {0, 128};  // entry 0 invisible, entry 1 half seen through
      png_set_tRNS(png, info, paletteAlpha.data(), int(paletteAlpha.size()), nullptr);
    }
  } else if (kind.transparentEntry) {
    png_color_16 key{};
    key.red = key.green = key.blue = key.gray = 0;  // black is the transparent colour
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  if (kind.depth == 16) png_set_swap(png);  // rows below are written little-endian
  const bool grey = (kind.colour & PNG_COLOR_MASK_COLOR) == 0 && kind.colour != PNG_COLOR_TYPE_PALETTE;
  const bool alpha = (kind.colour & PNG_COLOR_MASK_ALPHA) != 0;
  const int channels = kind.colour == PNG_COLOR_TYPE_PALETTE ? 1 : (grey ? 1 : 3) + (alpha ? 1 : 0);
  std::vector<std::vector<png_byte>> rows(std::size_t(h), std::vector<png_byte>(std::size_t(w * channels * 2 + 8)));
  for (int y = 0; y < h; ++y) {
    png_byte* row = rows[std::size_t(y)].data();
    if (kind.colour == PNG_COLOR_TYPE_PALETTE || kind.depth < 8) {
      // Packed samples, most significant first.
      for (int x = 0; x < w; ++x) {
        const int value = ((x / 3 + y / 2) % (1 << kind.depth));
        const int bit = x * kind.depth;
        row[bit / 8] |= png_byte(value << (8 - kind.depth - bit % 8));
      }
      continue;
    }
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const bool isAlpha = alpha && c == channels - 1;
        // Some pixels black, the transparent colour when there is one.
        const int v = isAlpha ? alphaAt(x, y) : ((x + y) % 7 == 0 ? 0 : valueAt(x, y, c));
        if (kind.depth == 16) {
          row[(x * channels + c) * 2] = png_byte(v ^ 0x5a);  // the low byte, dropped when read
          row[(x * channels + c) * 2 + 1] = png_byte(v);
        } else {
          row[x * channels + c] = png_byte(v);
        }
      }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

ImageOrigin fileOrigin(const std::string& path) {
  ImageOrigin origin;
  origin.file = path;
  origin.name = path;
  return origin;
}

// Pixels of an ARGB8888 surface, as words.
std::vector<Uint32> wordsOf(SDL_Surface* s) {
  std::vector<Uint32> words;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    words.insert(words.end(), row, row + s->w);
  }
  return words;
}

}  // namespace

TEST(ShrunkPictures, EveryKindOfPngReadRowByRowIsWhatSdlImageReadsShrunk) {
  TestAssets assets;
  const PngKind kinds[] = {
      {"RGB", PNG_COLOR_TYPE_RGB, 8, false, false},
      {"RGB with a transparent colour", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"RGBA", PNG_COLOR_TYPE_RGBA, 8, false, false},
      {"RGBA, 16 bits", PNG_COLOR_TYPE_RGBA, 16, false, false},
      {"RGBA, interlaced", PNG_COLOR_TYPE_RGBA, 8, true, false},
      {"grey", PNG_COLOR_TYPE_GRAY, 8, false, false},
      {"grey, 2 bits", PNG_COLOR_TYPE_GRAY, 2, false, false},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"palette", PNG_COLOR_TYPE_PALETTE, 4, false, false},
      {"palette with see-through entries", PNG_COLOR_TYPE_PALETTE, 2, false, true},
  };
  for (const PngKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = assets.root + "/kind.png";
    writePng(path, kind, 37, 23);
    const ImageOrigin origin = fileOrigin(path);
    // SDL_image's reading of the same file, made ARGB8888 by SDL: what the rows must add up to.
    SDL_Surface* loaded = IMG_Load(path.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* reference = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(reference, nullptr);
    DecodedImage whole = decodeImage(origin, 1);
    DecodedImage half = decodeImage(origin, 0.5f);
    ASSERT_NE(whole.surface, nullptr) << whole.error;
    ASSERT_NE(half.surface, nullptr) << half.error;
    EXPECT_EQ(whole.surface->w, 37);
    EXPECT_EQ(half.surface->w, 19);
    EXPECT_EQ(half.surface->h, 12);
    EXPECT_EQ(half.fileWidth, 37);
    EXPECT_EQ(half.fileHeight, 23);
    EXPECT_EQ(half.scale, 0.5f);
    EXPECT_EQ(half.opaque, whole.opaque);
    EXPECT_TRUE(SDL_RectEquals(&half.visible, &whole.visible))
        << half.visible.x << "," << half.visible.y << " " << half.visible.w << "x" << half.visible.h;
    SDL_Surface* expected = shrinkImage(reference, 19, 12);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(wordsOf(half.surface), wordsOf(expected));
    SDL_FreeSurface(expected);
    SDL_FreeSurface(reference);
    SDL_FreeSurface(whole.surface);
    SDL_FreeSurface(half.surface);
  }
}

TEST(ShrunkPictures, AveragesWeighColoursByOpacityAndABrokenFileSaysWhy) {
  TestAssets assets;
  // Two pixels, an opaque red one and a fully transparent "green" one (its colour unseen):
  // shrunk to one pixel it is red at half opacity, not a muddy half-green.
  SDL_Surface* pair = SDL_CreateRGBSurfaceWithFormat(0, 2, 1, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(pair, nullptr);
  static_cast<Uint32*>(pair->pixels)[0] = 0xffff0000;
  static_cast<Uint32*>(pair->pixels)[1] = 0x0000ff00;
  SDL_Surface* one = shrinkImage(pair, 1, 1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(static_cast<Uint32*>(one->pixels)[0], 0x80ff0000u);
  SDL_FreeSurface(one);
  EXPECT_EQ(shrinkImage(pair, 3, 1), nullptr) << "a copy is never larger";
  SDL_FreeSurface(pair);

  // A PNG cut off in the middle of its pixels fails, at either size, with a reason.
  const std::string path = assets.root + "/cut.png";
  writePng(path, {"RGBA", PNG_COLOR_TYPE_RGBA, 8, false, false}, 64, 64);
  const auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size / 2);
  for (float scale : {1.0f, 0.5f}) {
    SCOPED_TRACE(scale);
    DecodedImage cut = decodeImage(fileOrigin(path), scale);
    EXPECT_EQ(cut.surface, nullptr);
    EXPECT_NE(cut.error.find("cannot load image: "), std::string::npos) << cut.error;
    EXPECT_GT(cut.error.size(), std::string("cannot load image: ").size()) << cut.error;
  }
}

class SmallOutputTest : public EngineTest {
 protected:
  void TearDown() override {
    scene->removeAllChildren();
    SpriteFrameCache::shared().removeAll();
    TextureCache::shared().removeAll();
    EngineTest::TearDown();
  }
  // The output's pixel, as one word.
  static Uint32 word(HeadlessBackend::Pixel p) {
    return Uint32(p.a) << 24 | Uint32(p.r) << 16 | Uint32(p.g) << 8 | Uint32(p.b);
  }
  TestAssets assets;
};

// The same scene drawn on a 1080x1920 output and on a 540x960 one: on the small one each image
// is held at half its size and each output pixel is the average of the four the large output
// shows there; the large output holds the same images at their full size again.
TEST_F(SmallOutputTest, AHalfSizeOutputHoldsImagesAtHalfSizeAndShowsTheFullPictureAveraged) {
  // Stripes one pixel wide: a scaled draw of the full image would show only every other one.
  SDL_Surface* stripes = SDL_CreateRGBSurfaceWithFormat(0, 200, 100, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(stripes, nullptr);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      static_cast<Uint32*>(stripes->pixels)[y * 200 + x] = x % 2 ? 0xffe02020 : 0xff2020e0;
  ASSERT_EQ(IMG_SavePNG(stripes, (assets.root + "/stripes.png").c_str()), 0);
  SDL_FreeSurface(stripes);

  scene->addChild(LayerColor::create({0, 0, 0, 255}, {1080, 1920}), -10);
  auto plain = Sprite::create("stripes.png");
  plain->setPosition(500, 1000);  // spans x 400..600, y 950..1050: even output pixels at half size
  scene->addChild(plain);
  auto mirrored = Sprite::create("stripes.png");
  mirrored->setPosition(500, 500);
  mirrored->setScale(-1, 1);
  scene->addChild(mirrored);

  HeadlessBackend large(1080, 1920), small(540, 960);
  ASSERT_TRUE(large.open({}));
  ASSERT_TRUE(small.open({}));
  Texture* texture = plain->getSpriteFrame()->texture.get();

  const Vec2 places[] = {Vec2(450, 1000), Vec2(451, 1010), Vec2(560, 990), Vec2(450, 500), Vec2(577, 523)};
  std::vector<HeadlessBackend::Pixel> shown;
  for (const Vec2 at : places) shown.push_back(small.pixelAtDesign(at));
  EXPECT_EQ(texture->data().textureWidth, 100);
  EXPECT_EQ(texture->data().textureHeight, 50);
  // The edges stay where they are: the picture starts at design x 400 on both outputs.
  EXPECT_EQ(word(small.pixelAtDesign({398, 1000})), 0xff000000u);
  EXPECT_NE(word(small.pixelAtDesign({402, 1000})), 0xff000000u);

  for (std::size_t i = 0; i < shown.size(); ++i) {
    const Vec2 at = places[i];
    SCOPED_TRACE(std::to_string(int(at.x)) + "," + std::to_string(int(at.y)));
    // The large output's four pixels under the small output's pixel.
    const int sx = int(at.x / 2), sy = int((1920 - at.y) / 2);
    unsigned sum[3] = {0, 0, 0};
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        const auto p = large.pixelAt(sx * 2 + dx, sy * 2 + dy);
        sum[0] += p.r;
        sum[1] += p.g;
        sum[2] += p.b;
      }
    EXPECT_NEAR(shown[i].r, (sum[0] + 2) / 4, 2);
    EXPECT_NEAR(shown[i].g, (sum[1] + 2) / 4, 2);
    EXPECT_NEAR(shown[i].b, (sum[2] + 2) / 4, 2);
    EXPECT_NEAR(shown[i].r, (0xe0 + 0x20) / 2, 2) << "both stripes show, mixed";
  }

  // Drawn on the large output again, the image is made again at its full size.
  EXPECT_NE(large.pixelAtDesign({450, 1000}).r, large.pixelAtDesign({451, 1000}).r);
  EXPECT_EQ(texture->data().textureWidth, 200);
  EXPECT_FALSE(logged("cannot load image"));
}

// A window whose size is known before it opens (given on the command line) has the images asked
// for then decoded at the size it will hold them at: the decode its first frame waits for is
// already the small copy, with nothing left to shrink on the main thread.
TEST_F(SmallOutputTest, ImagesAskedForBeforeAnExpectedOutputOpensAreDecodedAtItsSize) {
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, 200, 100, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(picture, nullptr);
  SDL_FillRect(picture, nullptr, 0xff3080c0);
  ASSERT_EQ(IMG_SavePNG(picture, (assets.root + "/picture.png").c_str()), 0);
  SDL_FreeSurface(picture);
  Director::shared().setDesignResolution({1080, 1920});
  struct Case {
    float width, height;
    float scale;
    int decodedWidth;
  };
  for (const Case& c : {Case{1080, 1920, 1, 200}, Case{540, 960, 0.5f, 100}, Case{810, 1440, 0.75f, 150},
                        Case{216, 384, 0.5f, 100}, Case{1920, 1080, 0.5625f, 113}}) {
    SCOPED_TRACE(std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)));
    TextureCache::shared().removeAll();
    Director::shared().expectOutputSize({c.width, c.height});
    const auto held = TextureCache::shared().prefetch({"picture.png"});
    ASSERT_EQ(held.size(), 1u);
    TextureData& data = held[0]->data();
    ASSERT_NE(data.pending, nullptr);
    DecodedImage decoded = ImageDecoder::shared().finish(*data.pending);
    ASSERT_NE(decoded.surface, nullptr) << decoded.error;
    EXPECT_FLOAT_EQ(decoded.scale, c.scale);
    EXPECT_EQ(decoded.surface->w, c.decodedWidth);
    SDL_FreeSurface(decoded.surface);
  }
}
