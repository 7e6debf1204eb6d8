// The atlas reader: the input is a frame index, read against the built texture sheet so that
// the frame rectangles are checked against a real texture's size.

#include <string>

#include "FuzzSupport.h"
#include "engine/Headless.h"
#include "engine/SpriteFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed: at exit it would outlive the renderer's own bookkeeping.
  static auto* backend = new engine::HeadlessBackend(108, 192);
  static const bool opened = [] {
    fuzz::quietLog();
    engine::FileUtils::setAssetRoot(NIBBLEBOX_FUZZ_ASSET_ROOT);
    engine::setCurrentBackend(backend);
    return backend->open({});
  }();
  if (!opened) std::abort();
  auto& cache = engine::SpriteFrameCache::shared();
  const std::string text(reinterpret_cast<const char*>(data), size);
  cache.addSpriteFramesFromText(text, "GameTextures.plist", "GameTextures.png");
  cache.removeAll();
  return 0;
}
