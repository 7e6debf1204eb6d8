// The atlas reader: the input is a frame index, read against the built texture sheet so that
// the frame rectangles are checked against a real texture's size. Besides not crashing, every
// frame it accepts must be drawable: finite numbers and a rectangle inside the texture (a frame
// that is not only fails later, when drawn).

#include <cmath>
#include <cstdlib>
#include <string>

#include "FuzzEngine.h"
#include "engine/SpriteFrame.h"

namespace {

bool drawable(const engine::SpriteFrame& frame) {
  const float numbers[] = {frame.rect.origin.x, frame.rect.origin.y, frame.rect.size.width, frame.rect.size.height,
                           frame.offset.x,      frame.offset.y,      frame.originalSize.width,
                           frame.originalSize.height};
  for (float n : numbers) {
    if (!std::isfinite(n)) return false;
  }
  const float wide = frame.rotated ? frame.rect.size.height : frame.rect.size.width;
  const float high = frame.rotated ? frame.rect.size.width : frame.rect.size.height;
  return frame.rect.origin.x >= 0 && frame.rect.origin.y >= 0 && wide >= 0 && high >= 0 &&
         frame.rect.origin.x + wide <= static_cast<float>(frame.texture->getPixelsWide()) &&
         frame.rect.origin.y + high <= static_cast<float>(frame.texture->getPixelsHigh());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::openHeadlessEngine();
  auto& cache = engine::SpriteFrameCache::shared();
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (cache.addSpriteFramesFromText(text, "GameTextures.plist", "GameTextures.png") > 0) {
    // The cache lists no names, so every <key> of the input is tried as one.
    const std::string open = "<key>", close = "</key>";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
      const std::size_t end = text.find(close, at);
      if (end == std::string::npos) break;
      const std::string name = text.substr(at + open.size(), end - at - open.size());
      if (cache.hasFrame(name) && !drawable(*cache.getSpriteFrameByName(name))) std::abort();
    }
  }
  cache.removeAll();
  return 0;
}
