/*
 * Scenes and layers take the director's design size when they are built, and LayerColor fills its
 * own rectangle. A scene passes back, key and pointer input to the handlers set on it; without
 * one, back and key report false, as not handled.
 */
#include "engine/Scene.h"

#include "engine/Director.h"
#include "render/RenderContext.h"

namespace engine {

std::shared_ptr<Scene> Scene::create() { return std::make_shared<Scene>(); }

Scene::Scene() { setContentSize(Director::shared().getDesignSize()); }

bool Scene::handleBack() {
  if (!backHandler) return false;
  // The handler may replace this scene; the director keeps it alive until the frame ends.
  auto handler = backHandler;
  handler();
  return true;
}

bool Scene::handleKey(Key key) {
  if (!keyHandler) return false;
  auto handler = keyHandler;  // it may replace this scene
  return handler(key);
}

void Scene::pointerUsed() {
  if (!pointerHandler) return;
  auto handler = pointerHandler;
  handler();
}

std::shared_ptr<Layer> Layer::create() { return std::make_shared<Layer>(); }

Layer::Layer() { setContentSize(Director::shared().getDesignSize()); }

std::shared_ptr<LayerColor> LayerColor::create(Color4B colour, Size size) {
  auto layer = std::make_shared<LayerColor>();
  layer->setColor({colour.r, colour.g, colour.b});
  // Alpha is kept as the node's opacity, so draw() receives it already combined with the parents':
  // 128 under 128 fills with 64.
  layer->setOpacity(colour.a);
  layer->setContentSize(size);
  return layer;
}

void LayerColor::draw(RenderContext& context, const Affine& toScreen, std::uint8_t opacity) {
  const Color3B c = getColor();
  context.fillRect(toScreen, Rect(0, 0, getContentSize().width, getContentSize().height), {c.r, c.g, c.b, opacity});
}

}  // namespace engine
