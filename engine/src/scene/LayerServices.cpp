#include "scene/LayerServices.h"

namespace engine {

LayerServices::~LayerServices() {
  // Scenes and the dialog go while the actions and caches they hold still exist (and the
  // transfers, which the context drops after this layer).
  director.reset();
  dialogs.reset();
  releasePool.clear();
}

LayerServices& layerServices() {
  std::unique_ptr<Context::Layer>& slot = Context::current().layer();
  if (!slot) slot = std::make_unique<LayerServices>();
  return static_cast<LayerServices&>(*slot);
}

Director& Director::shared() { return layerServices().director; }
ActionManager& ActionManager::shared() { return layerServices().actions; }
Scheduler& Scheduler::shared() { return layerServices().scheduler; }
Dialogs& Dialogs::shared() { return layerServices().dialogs; }
TextureCache& TextureCache::shared() { return layerServices().textures; }
SpriteFrameCache& SpriteFrameCache::shared() { return layerServices().frames; }

}  // namespace engine
