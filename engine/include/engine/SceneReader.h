#pragma once
// Builds a screen's node tree from its scene file ("creator/" + screen + ".scenepack", JSON in
// the format of docs/scene-format.md). The result is a scene whose child "Canvas" holds the
// layout. A file that is missing or malformed, a node of unknown kind or a field of the wrong
// type gives no tree and one log line naming the file, the node's path and the fault.

#include <memory>
#include <string>

namespace engine {

class Scene;

class SceneReader {
 public:
  static std::shared_ptr<Scene> load(const std::string& relativePath);
  // Reads a scene given as text; `fileName` names it in the log.
  static std::shared_ptr<Scene> loadFromText(const std::string& text, const std::string& fileName);
};

}  // namespace engine
