// The play scene opened from the world map's mission panel: the panel asks for the play scene's
// images, so OK finds every one of them ready, and the player sees the same pictures as when
// the play scene decodes its own.

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>

#include "ScreenFixture.h"
#include "GameScene.h"
#include "WorldMapScene.h"
#include "engine/Texture.h"

namespace {

// What the output shows, as 0xAARRGGBB words row by row (empty when it cannot be read).
std::vector<std::uint32_t> readFrame(engine::Backend& output, const std::string& path) {
  std::vector<std::uint32_t> pixels;
  if (!output.saveScreenshot(path)) return pixels;
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) return pixels;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!argb) return pixels;
  for (int y = 0; y < argb->h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) + y * argb->pitch);
    pixels.insert(pixels.end(), row, row + argb->w);
  }
  SDL_FreeSurface(argb);
  return pixels;
}

long differingPixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  long differing = 0;
  for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  return differing;
}

}  // namespace

class PlayOpeningTest : public ScreenTest {
 protected:
  struct Opening {
    std::size_t imagesAskedAtOk = 0;
    std::vector<std::uint32_t> firstFrame, atRest;
  };

  // The map of world 1, the mission panel of level 1 up for a second, then OK: the frame that
  // ends the fade and one two seconds later. `forget` drops what the panel asked for just before
  // OK, so that the play scene decodes every image itself.
  Opening open(bool forget) {
    Opening seen;
    engine::TextureCache::shared().removeAll();
    Worlds::Number = 1;
    show(WorldMapScene::createScene());
    auto* map = findAs<WorldMapScene>(WorldMapScene::layerName);
    EXPECT_NE(map, nullptr);
    if (!map) return seen;
    engine::Random::shared().seed(21);
    map->showPopup(1);
    backend.advance(1.0);
    if (forget) engine::TextureCache::shared().removeAll();
    engine::Random::shared().seed(22);
    const std::size_t before = engine::TextureCache::shared().size();
    tap("buttonMissionOK");
    seen.imagesAskedAtOk = engine::TextureCache::shared().size() - before;
    backend.advance(WorldMapScene::playFadeSeconds);
    EXPECT_NE(find("GameScene"), nullptr) << "the play scene is up after the fade";
    const std::string shots = directory + "/frame.png";
    seen.firstFrame = readFrame(backend, shots);
    backend.advance(2.0);
    seen.atRest = readFrame(backend, shots);
    return seen;
  }
};

TEST_F(PlayOpeningTest, OkFindsEveryImageOfThePlaySceneAskedForAlready) {
  freshInstall();
  const Opening prefetched = open(false);
  EXPECT_EQ(prefetched.imagesAskedAtOk, 0u) << "the play scene showed an image the mission panel did not ask for";
  const Opening decodedAtOk = open(true);
  EXPECT_GT(decodedAtOk.imagesAskedAtOk, 20u) << "forgotten images are asked for again at OK";

  EXPECT_EQ(differingPixels(prefetched.firstFrame, decodedAtOk.firstFrame), 0) << "the first frame after the fade";
  EXPECT_EQ(differingPixels(prefetched.atRest, decodedAtOk.atRest), 0) << "the board at rest";
}

// The list names files that exist: a picture renamed in the art would otherwise be decoded at OK
// again without anything saying so.
TEST_F(PlayOpeningTest, ThePlaySceneImagesAreFilesOfTheGame) {
  const std::vector<std::string> images = GameScene::imagesItShows();
  EXPECT_GT(images.size(), 30u);
  for (const std::string& image : images) EXPECT_TRUE(engine::FileUtils::assetExists(image)) << image;
}
