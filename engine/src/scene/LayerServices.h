#pragma once
// The engine layer's part of the process context: one of each service, built together on first
// use and dropped together by Context::reset().

#include <memory>
#include <vector>

#include "engine/Action.h"
#include "engine/Context.h"
#include "engine/Dialog.h"
#include "engine/Director.h"
#include "engine/Http.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "engine/SpriteFrame.h"
#include "engine/Texture.h"

namespace engine {

// What the next frame must draw again.
struct Redraw {
  // More changed nodes than this in one frame and the frame is drawn whole.
  static constexpr std::size_t maxChanged = 512;
  bool whole = true;                          // everything (also: nothing drawn yet)
  std::vector<std::weak_ptr<Node>> changed;   // nodes that look different, listed once each
  std::vector<DrawnArea> areas;               // where removed nodes showed
  std::uint64_t frames = 0;                   // frames drawn onto the output; nodes carry the last they showed in
  // While the parts of a frame are measured or drawn: the parts (output pixels) a visit reaches,
  // and the mark of this frame on the nodes a visit must walk (each changed node, what it holds
  // and what holds it). A subtree without the mark that showed in the last frame away from
  // every part is not walked. Null: every node is walked.
  const std::vector<Rect>* near = nullptr;
  std::uint64_t walkMark = 0;
};

struct LayerServices : Context::Layer {
  ~LayerServices() override;

  // Members are dropped bottom-up: the director's scenes and the dialog first, the caches
  // they used after them.
  TextureCache textures;
  SpriteFrameCache frames;
  ActionManager actions;
  Scheduler scheduler;
  Dialogs dialogs;
  Director director;
  // Nodes removed during a frame, kept alive until it ends.
  std::vector<std::shared_ptr<Node>> releasePool;
  Redraw redraw;
};

// The layer's services of the current context, built on first use.
LayerServices& layerServices();

}  // namespace engine
