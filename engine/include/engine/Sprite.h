#pragma once
// An image node: a whole image file or a named frame of the atlas, drawn over its content
// size (the image's size) with the node's tint and opacity.

#include <memory>
#include <string>

#include "engine/Node.h"
#include "engine/SpriteFrame.h"

namespace engine {

class Sprite : public Node {
 public:
  using Ptr = std::shared_ptr<Sprite>;
  // An empty sprite (draws nothing) until given an image.
  static Ptr create();
  // From an image file relative to the asset root. A missing file logs one line and gives an
  // empty sprite, so a screen still builds.
  static Ptr create(const std::string& imagePath);
  static Ptr createWithSpriteFrameName(const std::string& frameName);
  static Ptr createWithSpriteFrame(std::shared_ptr<SpriteFrame> frame);
  Sprite();

  bool setTexture(const std::string& imagePath);
  bool setSpriteFrame(const std::string& frameName);
  void setSpriteFrame(std::shared_ptr<SpriteFrame> frame);
  const std::shared_ptr<SpriteFrame>& getSpriteFrame() const { return frame; }
  bool hasImage() const { return frame != nullptr; }

  void draw(RenderContext& context, const Affine& toScreen, std::uint8_t opacity) override;

 private:
  std::shared_ptr<SpriteFrame> frame;  // may be null
};

}  // namespace engine
