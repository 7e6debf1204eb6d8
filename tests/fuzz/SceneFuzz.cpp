// The scene reader: the input is a scene file, read against the built asset root so that the
// images and fonts it names can be found.

#include <string>

#include "FuzzEngine.h"
#include "engine/SceneReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::openHeadlessEngine();
  const std::string text(reinterpret_cast<const char*>(data), size);
  engine::SceneReader::loadFromText(text, "creator/Fuzz.scenepack");
  return 0;
}
