#pragma once
// Builds a screen's node tree from its scene file ("creator/" + screen + ".scenepack", JSON in
// the format of docs/scene-format.md). The result is a scene whose child "Canvas" holds the
// layout. A file that is missing, malformed, too large or too deeply nested, a node of unknown
// kind or a field of the wrong type gives no tree and one log line naming the file, the node's
// path and the fault.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Scene;

class SceneReader {
 public:
  // A file larger or deeper than this is refused with one line (a node is two levels deep: its
  // object and its "children" array).
  static constexpr std::size_t maximumFileBytes = 1024 * 1024;
  static constexpr int maximumDepth = 64;

  static std::shared_ptr<Scene> load(const std::string& relativePath);
  // Reads a scene given as text; `fileName` names it in the log.
  static std::shared_ptr<Scene> loadFromText(const std::string& text, const std::string& fileName);

  // The image files the scene's sprites and buttons show (frames of the texture sheet are not
  // files and are left out), each once, in file order, so a screen can have them decoded before
  // the scene is built. Nothing for a file that cannot be read or parsed, and nothing is logged:
  // building the scene says what is wrong with it.
  static std::vector<std::string> imagesOf(const std::string& relativePath);
  static std::vector<std::string> imagesInText(const std::string& text);
};

}  // namespace engine
