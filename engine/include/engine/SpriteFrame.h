#pragma once
// Named rectangles of an atlas texture, read from a plist frame index ("GameTextures.plist"
// beside "GameTextures.png"): frame rectangle, offset, rotation and source size.

#include <map>
#include <memory>
#include <string>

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

class SpriteFrameCache {
 public:
  static SpriteFrameCache& shared();
  // Adds every frame of the index. A missing or malformed index logs one line naming the
  // file and the fault and adds nothing. Returns the number of frames added.
  std::size_t addSpriteFramesWithFile(const std::string& plistPath, const std::string& texturePath = "");
  // Parses an index given as text (tests, tools).
  std::size_t addSpriteFramesFromText(const std::string& text, const std::string& plistPath,
                                      const std::string& texturePath);
  // The frame, or null (with one log line naming it).
  std::shared_ptr<SpriteFrame> getSpriteFrameByName(const std::string& name) const;
  bool hasFrame(const std::string& name) const { return frames.count(name) != 0; }
  void removeAll() { frames.clear(); }
  std::size_t size() const { return frames.size(); }

 private:
  std::map<std::string, std::shared_ptr<SpriteFrame>> frames;
};

}  // namespace engine
