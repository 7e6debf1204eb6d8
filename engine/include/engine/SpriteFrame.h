#pragma once
// Named rectangles of an atlas texture, read from a plist frame index ("GameTextures.plist"
// beside "GameTextures.png"): frame rectangle, offset, rotation and source size.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Geometry.h"
#include "engine/Texture.h"

namespace engine {

struct SpriteFrame {
  std::shared_ptr<Texture> texture;
  Rect rect;           // pixels in the texture, origin top-left, size as drawn (unrotated)
  bool rotated = false;  // stored turned 90 degrees clockwise in the texture
  Vec2 offset;         // centre of the trimmed image from the centre of the source, y up
  Size originalSize;   // untrimmed size
};

// The frames an index holds, read from its text and checked against its texture's size.
struct FrameIndex {
  std::string texturePath;  // relative to the asset root: as given, from the metadata, or beside the index
  std::vector<std::pair<std::string, SpriteFrame>> frames;  // the frames that passed, without their texture
};

class SpriteFrameCache {
 public:
  static SpriteFrameCache& shared();
  // Adds the frames of the index. A missing or malformed index logs one line naming
  // the file and the fault and adds nothing; a frame whose numbers make no sense (not finite,
  // negative, outside the texture, an offset or source size it cannot have) logs one line
  // naming the frame and the file and is left out, and the others are added. Returns the
  // number of frames added.
  std::size_t addSpriteFramesWithFile(const std::string& plistPath, const std::string& texturePath = "");
  // The same for an index given as text (tests, tools).
  std::size_t addSpriteFramesFromText(const std::string& text, const std::string& plistPath,
                                      const std::string& texturePath);
  // Reads an index given as text and loads nothing: once the index has named its texture,
  // `textureSize` gives its pixels (false when it has none). Faults are logged as above.
  // False when the index as a whole is unusable. The cache is not touched (fuzzing, tools).
  using TextureSize = std::function<bool(const std::string& texturePath, int& wide, int& high)>;
  static bool readFrameIndex(const std::string& text, const std::string& plistPath, const std::string& texturePath,
                             const TextureSize& textureSize, FrameIndex& out);
  // The frame, or null (with one log line naming it).
  std::shared_ptr<SpriteFrame> getSpriteFrameByName(const std::string& name) const;
  bool hasFrame(const std::string& name) const { return frames.count(name) != 0; }
  void removeAll() { frames.clear(); }
  std::size_t size() const { return frames.size(); }

 private:
  std::map<std::string, std::shared_ptr<SpriteFrame>> frames;
};

}  // namespace engine
