#include "engine/BakedLayer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "engine/Scene.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"
#include "render/RenderContext.h"

namespace engine {

// The image the children were drawn into, on the renderer of one generation.
struct BakedLayer::Picture {
  SDL_Texture* texture = nullptr;
  std::uint64_t generation = 0;
  int width = 0, height = 0;
  SDL_Rect at{0, 0, 0, 0};  // where it goes on the output
  ~Picture() {
    // A retired renderer took its textures along.
    if (texture && isLiveGeneration(generation)) SDL_DestroyTexture(texture);
  }
};

namespace {
// The images drawn into a picture in this frame, with the frame: let go at its end unless
// something on the output drew them too.
struct Baked {
  std::weak_ptr<Texture> texture;
  std::uint64_t frame;
};
std::vector<Baked>& bakedThisFrame() {
  static std::vector<Baked> list;
  return list;
}

void put(std::vector<std::uint32_t>& words, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  words.push_back(bits);
}
void put(std::vector<std::uint32_t>& words, const void* pointer) {
  const auto value = reinterpret_cast<std::uintptr_t>(pointer);
  words.push_back(std::uint32_t(value));
  words.push_back(std::uint32_t(std::uint64_t(value) >> 32));
}
void put(std::vector<std::uint32_t>& words, const Affine& m) {
  for (float v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) put(words, v);
}
}  // namespace

std::shared_ptr<BakedLayer> BakedLayer::create(Backing backing) { return std::make_shared<BakedLayer>(backing); }

void letGoOfImagesOnlyInPictures(std::uint64_t generation) {
  for (const Baked& baked : bakedThisFrame()) {
    const auto texture = baked.texture.lock();
    if (!texture) continue;
    TextureData& data = texture->data();
    if (data.texture && data.generation == generation && data.shownAt < baked.frame) data.letGoOfCopy();
  }
  bakedThisFrame().clear();
}

BakedLayer::BakedLayer(Backing kind) : backing(kind) {}

BakedLayer::~BakedLayer() = default;

Size BakedLayer::getPictureSize() const {
  return picture ? Size(float(picture->width), float(picture->height)) : Size();
}

void BakedLayer::setBaking(bool on) {
  if (baking == on) return;
  baking = on;
  markDirty();
}

// What the visit would draw, node by node: every value that reaches the pixels, so that two
// equal descriptions draw the same picture.
void BakedLayer::describe(const Node& node, const Affine& toScreen, std::uint8_t opacity, bool isRoot) {
  put(now, &node);
  now.push_back(node.isVisible() ? 1u : 0u);
  if (!node.isVisible()) return;
  put(now, toScreen);
  const Color3B tint = node.getColor();
  now.push_back(std::uint32_t(opacity) | std::uint32_t(tint.r) << 8 | std::uint32_t(tint.g) << 16 |
                std::uint32_t(tint.b) << 24);
  now.push_back(std::uint32_t(node.getLocalZOrder()));
  now.push_back(std::uint32_t(node.getChildrenCount()));
  if (const auto* sprite = dynamic_cast<const Sprite*>(&node)) {
    const auto& frame = sprite->getSpriteFrame();
    put(now, frame.get());
    if (frame) {
      put(now, frame->texture.get());
      for (float v : {frame->rect.origin.x, frame->rect.origin.y, frame->rect.size.width, frame->rect.size.height})
        put(now, v);
      // Whether the renderer has the image yet: one drawn before its pixels were there is
      // drawn again once they are. One let go after it was drawn into the picture counts as
      // there.
      if (frame->texture) {
        const TextureData& data = frame->texture->data();
        now.push_back(data.texture || data.letGo ? 1u : 0u);
      }
    }
  }
  // What a plain node or layer draws is its children; anything else draws over its content.
  const Size size = node.getContentSize();
  if (!isRoot && opacity > 0 && size.width > 0 && size.height > 0 && typeid(node) != typeid(Node) &&
      typeid(node) != typeid(Layer)) {
    images.push_back(const_cast<Node*>(&node));
    const Rect box = toScreen.applyToBounds(Rect(0, 0, size.width, size.height));
    left = std::min(left, box.minX());
    right = std::max(right, box.maxX());
    top = std::min(top, box.minY());
    bottom = std::max(bottom, box.maxY());
  }
  for (const auto& child : node.getChildren()) {
    const auto shown = static_cast<std::uint8_t>(unsigned(child->getOpacity()) * opacity / 255);
    describe(*child, toScreen * child->getNodeToParentTransform(), shown, false);
  }
}

void BakedLayer::drawChildren(RenderContext& context, const Affine& toScreen, std::uint8_t shown) {
  for (const auto& child : getChildren()) visitChild(*child, context, toScreen, shown);
}

bool BakedLayer::bake(RenderContext& context, const Affine& toScreen, std::uint8_t shown) {
  SDL_Renderer* renderer = context.sdl();
  const std::uint64_t generation = context.rendererGeneration();
  if (!SDL_RenderTargetSupported(renderer)) return false;
  // The children's bounds in whole pixels, with a pixel to spare for the edges of a turned
  // image, inside the design area (nothing is drawn on the bars).
  const DesignFit& fit = context.fit();
  const int x0 = std::max(int(std::floor(left)) - 1, int(fit.left));
  const int y0 = std::max(int(std::floor(top)) - 1, int(fit.top));
  const int x1 = std::min(int(std::ceil(right)) + 1, int(fit.left + fit.width));
  const int y1 = std::min(int(std::ceil(bottom)) + 1, int(fit.top + fit.height));
  if (x1 <= x0 || y1 <= y0) return false;
  const int w = x1 - x0, h = y1 - y0;
  if (picture && (picture->generation != generation || picture->width != w || picture->height != h)) picture.reset();
  if (!picture) {
    auto made = std::make_unique<Picture>();
    made->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!made->texture) return false;
    made->generation = generation;
    made->width = w;
    made->height = h;
    picture = std::move(made);
  }
  picture->at = SDL_Rect{x0, y0, w, h};

  SDL_Texture* previous = SDL_GetRenderTarget(renderer);
  if (SDL_SetRenderTarget(renderer, picture->texture) != 0) {
    picture.reset();
    return false;
  }
  const bool opaque = backing == Backing::Opaque;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, opaque ? 255 : 0);
  SDL_RenderClear(renderer);
  // Blended onto a transparent picture, a child's edge would come out darkened (blended twice
  // once shown): its pixels are copied as they are instead, and blended when the picture is.
  std::vector<std::pair<TextureData*, SDL_Texture*>> copied;
  if (!opaque) {
    for (Node* node : images) {
      auto* sprite = dynamic_cast<Sprite*>(node);
      if (!sprite || !sprite->getSpriteFrame() || !sprite->getSpriteFrame()->texture) continue;
      TextureData& data = sprite->getSpriteFrame()->texture->data();
      if (SDL_Texture* texture = data.textureFor(renderer, generation, context.imageScale())) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        copied.emplace_back(&data, texture);
      }
    }
  }
  drawChildren(context, Affine::translation(-float(x0), -float(y0)) * toScreen, shown);
  for (const auto& [data, texture] : copied) SDL_SetTextureBlendMode(texture, data->blend);
  SDL_SetRenderTarget(renderer, previous);
  SDL_SetTextureBlendMode(picture->texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  ++bakes;
  return true;
}

void BakedLayer::visit(RenderContext& context, const Affine& parentToScreen, std::uint8_t parentOpacity) {
  if (!isVisible()) return;
  context.countVisit();
  const DrawnArea outer = context.beginArea();
  show(context, parentToScreen, parentOpacity);
  noteDrawn(context, context.endArea(outer));
}

void BakedLayer::show(RenderContext& context, const Affine& parentToScreen, std::uint8_t parentOpacity) {
  const Affine toScreen = parentToScreen * getNodeToParentTransform();
  const auto shown = static_cast<std::uint8_t>(unsigned(getOpacity()) * parentOpacity / 255);
  // Faded, an opaque picture would hide what should show through it. Measured, the children
  // tell where the picture would go.
  if (!baking || (backing == Backing::Opaque && shown < 255)) {
    drawChildren(context, toScreen, shown);
    return;
  }
  if (context.isMeasuring()) {
    // Unchanged, the picture shows where it showed.
    if (picture && !stale && isUnchangedSinceShown(context)) {
      context.addDrawn(lastDrawnArea());
      return;
    }
    // The picture is copied pixel for pixel: it may be cut anywhere.
    std::vector<DrawnArea>* images = context.imageList();
    context.listImagesInto(nullptr);
    drawChildren(context, toScreen, shown);
    context.listImagesInto(images);
    return;
  }
  const std::uint64_t frame = context.stampOfDrawing();
  const bool current = picture && !stale && picture->generation == context.rendererGeneration();
  // Nothing in the layer or above it changed since the picture last showed: it is what the
  // children show, without describing them all again.
  bool same = current && isUnchangedSinceShown(context);
  if (!same) {
    now.clear();
    images.clear();
    left = top = INFINITY;
    right = bottom = -INFINITY;
    describe(*this, toScreen, shown, true);
    same = current && now == drawnWith;
  }
  if (!same) {
    if (images.empty()) {
      picture.reset();
      return;
    }
    // What the children draw into the picture is not where they show on the output.
    const DrawnArea around = context.beginArea();
    context.setOffscreen(true);
    const bool baked = bake(context, toScreen, shown);
    context.setOffscreen(false);
    context.endArea(around);
    context.reapplyClip();
    if (!baked) {
      picture.reset();
      drawChildren(context, toScreen, shown);
      return;
    }
    stale = false;
    // Inside another picture (no frame number), the images are that picture's to let go.
    if (letsGo && frame != 0) {
      for (Node* node : images) {
        const auto* sprite = dynamic_cast<const Sprite*>(node);
        if (sprite && sprite->getSpriteFrame() && sprite->getSpriteFrame()->texture)
          bakedThisFrame().push_back(Baked{sprite->getSpriteFrame()->texture, frame});
      }
    }
    // Drawing may have handed images to the renderer: the description is taken afresh, as
    // the next frame will see it.
    now.clear();
    images.clear();
    describe(*this, toScreen, shown, true);
    drawnWith.swap(now);
  }
  const SDL_Rect& at = picture->at;
  context.addDrawn(DrawnArea{float(at.x), float(at.y), float(at.x + at.w), float(at.y + at.h)});
  SDL_RenderCopy(context.sdl(), picture->texture, nullptr, &picture->at);
}

}  // namespace engine
