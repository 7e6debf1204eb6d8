#pragma once
// The one way in for every JSON text the game reads: level files, scene files and server
// replies. The parser never recurses, so a file of a million `[` is a fault like any other,
// and each caller says how large and how deep a text may be. Every fault is one line naming
// the source by the name the caller gave (a file by its place under the asset root, never
// the full path on disk) and what is wrong:
//
//   Levels/Level_3.json: not valid JSON at byte 41: Missing a comma or '}' after an object member.
//   creator/GameScene.scenepack: too deeply nested (more than 64 levels) at byte 64
//   Levels/Level_3.json: larger than 65536 bytes
//
// Numbers keep rapidjson's strict types: IsInt() holds only for an integer written without a
// fraction or an exponent that fits 32 bits ("20.0", "2e1" and 3000000000 are not ints).

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

namespace engine {

struct JsonLimits {
  // The largest text accepted, in bytes.
  std::size_t maxBytes = 1024 * 1024;
  // The deepest nesting of arrays and objects accepted: `[]` is 1, `[[]]` is 2.
  int maxDepth = 64;
};

class Json {
 public:
  // Parses `text`. On a fault returns false, leaves `document` null and sets `error` to
  // "<source>: <what is wrong>".
  static bool parse(const std::string& text, const std::string& source, rapidjson::Document& document,
                    std::string& error, const JsonLimits& limits = {});
  // Reads an asset file given relative to the asset root (such as "Levels/Level_3.json") and
  // parses it. A file over the size cap is refused before it is read.
  static bool readAsset(const std::string& relativePath, rapidjson::Document& document, std::string& error,
                        const JsonLimits& limits = {});
  // Only the reading part of readAsset, for readers that take text as well as files.
  static bool readAssetText(const std::string& relativePath, std::string& text, std::string& error,
                            std::size_t maxBytes = JsonLimits().maxBytes);
};

}  // namespace engine
