// The scene reader: the input is a scene file, read against the built asset root so that the
// images and fonts it names can be found.

#include <string>

#include "FuzzSupport.h"
#include "engine/Headless.h"
#include "engine/SceneReader.h"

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
  const std::string text(reinterpret_cast<const char*>(data), size);
  engine::SceneReader::loadFromText(text, "creator/Fuzz.scenepack");
  return 0;
}
