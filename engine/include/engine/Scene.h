#pragma once
// The roots of what the director shows, and the plain full-screen layer the screens derive from.

#include "engine/Node.h"

namespace engine {

// A scene covers the design area; its anchor is the bottom-left corner.
class Scene : public Node {
 public:
  static std::shared_ptr<Scene> create();
  Scene();
};

// A layer covers the design area too; screens derive from it and hold their handlers.
class Layer : public Node {
 public:
  static std::shared_ptr<Layer> create();
  Layer();
  virtual bool init() { return true; }
};

// A layer filled with one colour (the dialog's dimmer, backgrounds of samples).
class LayerColor : public Layer {
 public:
  static std::shared_ptr<LayerColor> create(Color4B colour, Size size);
  void draw(RenderContext& context, const Affine& toScreen, std::uint8_t opacity) override;
};

}  // namespace engine
