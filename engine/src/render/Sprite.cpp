/*
 * Draws one frame of a texture as a scene node. Choosing a picture by image path, by frame name or
 * by frame ends in the setSpriteFrame that takes a pointer, which keeps the frame and sizes the
 * node to it; draw then works from that frame. A path or name that cannot be found leaves the
 * sprite as it was.
 */
#include "engine/Sprite.h"

#include "engine/Log.h"
#include "render/RenderContext.h"

namespace engine {

namespace {
// The texture knows its size before its pixels are decoded, so the frame can be made straight
// after loading.
std::shared_ptr<SpriteFrame> wholeImage(const std::shared_ptr<Texture>& texture) {
  auto frame = std::make_shared<SpriteFrame>();
  frame->texture = texture;
  frame->rect = Rect(0, 0, float(texture->getPixelsWide()), float(texture->getPixelsHigh()));
  frame->originalSize = frame->rect.size;
  return frame;
}
}  // namespace

Sprite::Sprite() { setAnchorPoint({0.5f, 0.5f}); }

Sprite::Ptr Sprite::create() { return std::make_shared<Sprite>(); }

// Never null: when the image cannot be loaded the sprite simply has no frame, and draw returns
// early.
Sprite::Ptr Sprite::create(const std::string& imagePath) {
  auto sprite = std::make_shared<Sprite>();
  sprite->setTexture(imagePath);
  return sprite;
}

Sprite::Ptr Sprite::createWithSpriteFrameName(const std::string& frameName) {
  auto sprite = std::make_shared<Sprite>();
  sprite->setSpriteFrame(frameName);
  return sprite;
}

Sprite::Ptr Sprite::createWithSpriteFrame(std::shared_ptr<SpriteFrame> frame) {
  auto sprite = std::make_shared<Sprite>();
  sprite->setSpriteFrame(std::move(frame));
  return sprite;
}

bool Sprite::setTexture(const std::string& imagePath) {
  auto texture = TextureCache::shared().addImage(imagePath);
  if (!texture) return false;  // logged by the cache; the sprite keeps what it had
  setSpriteFrame(wholeImage(texture));
  return true;
}

bool Sprite::setSpriteFrame(const std::string& frameName) {
  auto found = SpriteFrameCache::shared().getSpriteFrameByName(frameName);
  if (!found) return false;
  setSpriteFrame(found);
  return true;
}

// Overwrites the content size, so a caller who wants another size must set it after the frame.
void Sprite::setSpriteFrame(std::shared_ptr<SpriteFrame> value) {
  frame = std::move(value);
  setContentSize(frame ? frame->originalSize : Size());
}

void Sprite::draw(RenderContext& context, const Affine& toScreen, std::uint8_t opacity) {
  if (!frame || !frame->texture) return;
  const Size full = frame->originalSize;
  const Size part = frame->rect.size;
  // A trimmed frame sits inside its source size, shifted by its offset.
  const Rect local((full.width - part.width) / 2 + frame->offset.x, (full.height - part.height) / 2 + frame->offset.y,
                   part.width, part.height);
  // Stretch the source size over the content size when someone set another.
  const Size content = getContentSize();
  // The scaling stands on the right, so it acts on `local` before the node's own transform: a
  // 100x50 source with a 200x50 content size comes out twice as wide. The zero checks guard the
  // divisions.
  Affine m = toScreen;
  if (full.width > 0 && full.height > 0 && !(content == full))
    m = toScreen * Affine::scaling(content.width / full.width, content.height / full.height);
  context.drawTexture(frame->texture->data(), frame->rect, frame->rotated, m, local, getColor(), opacity);
}

}  // namespace engine
