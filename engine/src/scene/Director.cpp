#include "engine/Director.h"

#include <algorithm>
#include <cmath>

#include "engine/Action.h"
#include "engine/BakedLayer.h"
#include "engine/Dialog.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Scheduler.h"
#include "engine/ScrollView.h"
#include "engine/Backend.h"
#include "render/RenderContext.h"
#include "scene/LayerServices.h"

namespace engine {

namespace {

// A part of the output is drawn again when it holds more than this share of the output.
constexpr double kMostOfTheOutput = 0.6;
// Parts drawn one by one at most; more are merged into fewer, larger ones.
constexpr std::size_t kMaxParts = 6;

// Callbacks falling due this close after one another are run in one wake of a resting loop.
constexpr double kGatherSeconds = 0.005;

// Rounds of growing parts around the images they cut before the frame is drawn whole instead.
constexpr int kGrowRounds = 4;

// In whole pixels inside the output, with pixels to spare for edges a scaled or turned image
// blends into its neighbours.
Rect wholePixels(const DrawnArea& area, int width, int height, float spare = 2) {
  const float x0 = std::max(0.0f, std::floor(area.left) - spare), y0 = std::max(0.0f, std::floor(area.top) - spare);
  const float x1 = std::min(float(width), std::ceil(area.right) + spare);
  const float y1 = std::min(float(height), std::ceil(area.bottom) + spare);
  if (!(x1 > x0 && y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

bool overlap(const Rect& a, const Rect& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

Rect unite(const Rect& a, const Rect& b) {
  const float x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
  return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

double areaOf(const Rect& r) { return double(r.size.width) * double(r.size.height); }

// Parts that overlap become one; then, while there are too many, the two whose union adds
// least to what is drawn.
void mergeParts(std::vector<Rect>& parts) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < parts.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        if (!overlap(parts[i], parts[j])) continue;
        parts[i] = unite(parts[i], parts[j]);
        parts.erase(parts.begin() + std::ptrdiff_t(j));
        merged = true;
        break;
      }
    }
  }
  while (parts.size() > kMaxParts) {
    std::size_t bestI = 0, bestJ = 1;
    double bestGrowth = INFINITY;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        const double growth = areaOf(unite(parts[i], parts[j])) - areaOf(parts[i]) - areaOf(parts[j]);
        if (growth < bestGrowth) {
          bestGrowth = growth;
          bestI = i;
          bestJ = j;
        }
      }
    }
    parts[bestI] = unite(parts[bestI], parts[bestJ]);
    parts.erase(parts.begin() + std::ptrdiff_t(bestJ));
    mergeParts(parts);  // the union may now overlap others
  }
}

// SDL's software renderer clears a part row by row with streaming stores in runs of 64 bytes;
// a row that ends with a few pixels past the last run costs about eight times as much (62
// pixels: 38 us, 64 pixels: 4 us). Parts are widened to start on 16 bytes and to hold whole
// runs, up to the output's edge.
Rect alignedForClearing(const Rect& part, int width) {
  const float x0 = std::floor(part.minX() / 4) * 4;
  const float x1 = std::min(float(width), x0 + std::ceil((part.maxX() - x0) / 16) * 16);
  return {x0, part.minY(), x1 - x0, part.size.height};
}

// Merged, then widened for clearing; widened parts that come to overlap are merged again.
void mergeAlignedParts(std::vector<Rect>& parts, int width) {
  for (;;) {
    mergeParts(parts);
    for (Rect& part : parts) part = alignedForClearing(part, width);
    bool overlapping = false;
    for (std::size_t i = 0; i < parts.size() && !overlapping; ++i)
      for (std::size_t j = i + 1; j < parts.size() && !overlapping; ++j) overlapping = overlap(parts[i], parts[j]);
    if (!overlapping) return;
  }
}

// The opacity a node's children are drawn with, multiplied down from the root as drawing does.
std::uint8_t opacityBelow(const Node* node) {
  std::vector<const Node*> chain;
  for (const Node* n = node; n; n = n->getParent()) chain.push_back(n);
  unsigned shown = 255;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) shown = unsigned((*it)->getOpacity()) * shown / 255;
  return static_cast<std::uint8_t>(shown);
}

// Design space to a node's parent space on the output, composed from the root as drawing does.
Affine toScreenOfParent(const RenderContext& context, const Node* node) {
  std::vector<const Node*> chain;
  for (const Node* n = node->getParent(); n; n = n->getParent()) chain.push_back(n);
  Affine t = context.designToScreen();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) t = t * (*it)->getNodeToParentTransform();
  return t;
}

void markBelow(Node& node, std::uint64_t mark) {
  node.setWalkMark(mark);
  for (const auto& child : node.getChildren()) markBelow(*child, mark);
}

// Marks what a frame drawn in parts must walk: each changed node, all it holds and all that
// holds it. Whatever else showed away from the parts is left as it was.
void markWalks(Redraw& redraw) {
  const std::uint64_t mark = ++redraw.walkMark;
  for (const auto& weak : redraw.changed) {
    const auto node = weak.lock();
    if (!node) continue;
    markBelow(*node, mark);
    // A marked node's holders are marked already.
    for (Node* up = node->getParent(); up && up->getWalkMark() != mark; up = up->getParent()) up->setWalkMark(mark);
  }
}

}  // namespace

// The scene a fade leaves, as drawn, on the renderer of one generation.
struct Director::FadePicture {
  SDL_Texture* texture = nullptr;
  std::uint64_t generation = 0;
  int width = 0, height = 0;
  bool target = false;       // the scene going can be drawn into it (else it was copied from the output)
  bool comingDrawn = false;  // the scene coming in was drawn once, unseen
  std::vector<const Node*> picturesDrawn;  // the coming scene's pictures drawn so far, unseen
  ~FadePicture() {
    // A retired renderer took its textures along.
    if (texture && isLiveGeneration(generation)) SDL_DestroyTexture(texture);
  }
};

Director::Director() = default;
Director::~Director() = default;

Scene* Director::getRunningScene() const { return stack.empty() ? nullptr : stack.back().get(); }

// Swaps the top scene without entering the new one; the caller calls onEnter afterwards. The old
// scene is told to exit before its subtree is cleaned up.
void Director::setTop(std::shared_ptr<Scene> scene) {
  if (!stack.empty()) {
    auto old = stack.back();
    if (old->isRunning()) old->onExit();
    old->cleanupSubtree();
    deferRelease(old);
    stack.back() = std::move(scene);
  } else {
    stack.push_back(std::move(scene));
  }
}

// The first scene enters at once, without waiting for an update. With a scene already there, this
// becomes a queued replacement.
void Director::runWithScene(std::shared_ptr<Scene> scene) {
  if (!scene) return;
  if (!stack.empty()) {
    replaceScene(std::move(scene));
    return;
  }
  stack.push_back(scene);
  scene->onEnter();
  markDirty();
}

void Director::replaceScene(std::shared_ptr<Scene> scene, float fadeSeconds) {
  if (!scene) return;
  if (stack.empty() && fadeSeconds <= 0) {
    runWithScene(std::move(scene));
    return;
  }
  pending.push_back({Change::Replace, std::move(scene), fadeSeconds});
}

void Director::pushScene(std::shared_ptr<Scene> scene, float fadeSeconds) {
  if (!scene) return;
  pending.push_back({Change::Push, std::move(scene), fadeSeconds});
}

void Director::popScene(float fadeSeconds) { pending.push_back({Change::Pop, nullptr, fadeSeconds}); }

// While stopped, update returns at once, so queued changes and fades wait too. Touches in progress
// are cancelled rather than left hanging.
void Director::stopAnimation() {
  if (!animating) return;
  animating = false;
  touches.cancelAll();
}

void Director::startAnimation() {
  if (animating) return;
  animating = true;
  markDirty();
}

// The order matters: callbacks run first and scene changes last, so a change asked for by a
// callback happens in the same frame, but not while that callback is still running. stepFade comes
// before applyChanges, so a fade started here first advances in the next update.
void Director::update(double dt) {
  if (!animating) return;
  if (dt < 0) dt = 0;
  ++frames;
  totalTime += dt;
  Scheduler::shared().update(dt);
  ActionManager::shared().update(dt);
  MainThreadQueue::shared().run();
  HttpClient::shared().pump();
  if (fade.active) stepFade(dt);
  applyChanges();
}

void Director::applyChanges() {
  // A change asked for inside a change (onEnter of the new scene) runs next frame.
  auto list = std::move(pending);
  pending.clear();
  for (auto& change : list) {
    if (fade.active) {
      // A new change during a fade: finish the fade at once, then go on.
      if (!fade.swapped) finishSwap(fade.change);
      fade = Fade{};
      fadePicture.reset();
    }
    apply(change);
  }
}

void Director::apply(const Change& change) {
  if (change.kind == Change::Pop && stack.size() <= 1) {
    log("director: pop with no scene below the running one; ignored");
    return;
  }
  touches.cancelAll();
  if (change.fadeSeconds > 0 && !stack.empty()) {
    // Fade frames are drawn whole; what changed in the scene going stays listed, so the fade's
    // first frame can take that scene from the output.
    fade = Fade{};
    fade.active = true;
    fade.duration = change.fadeSeconds;
    fade.from = stack.back();
    fade.change = change;
    return;
  }
  finishSwap(change);
}

void Director::finishSwap(const Change& change) {
  switch (change.kind) {
    case Change::Replace:
      setTop(change.scene);
      change.scene->onEnter();
      break;
    case Change::Push:
      // The covered scene exits but is not cleaned up, since a later pop enters it again.
      if (!stack.empty() && stack.back()->isRunning()) stack.back()->onExit();
      stack.push_back(change.scene);
      change.scene->onEnter();
      break;
    case Change::Pop: {
      // Checked again because a faded pop gets here later than the check in apply; stack.back()
      // below needs a scene left.
      if (stack.size() <= 1) break;
      auto old = stack.back();
      stack.pop_back();
      if (old->isRunning()) old->onExit();
      old->cleanupSubtree();
      deferRelease(old);
      stack.back()->onEnter();
      break;
    }
  }
  markDirty();
}

void Director::stepFade(double dt) {
  // Half the time the old scene darkens to black, half the new one comes out of it.
  fade.elapsed += dt;
  if (!fade.swapped && fade.elapsed + 1e-6 >= fade.duration / 2) {
    fade.swapped = true;
    fade.from.reset();
    fadePicture.reset();
    finishSwap(fade.change);
  }
  if (fade.elapsed + 1e-6 >= fade.duration) {
    if (!fade.swapped) finishSwap(fade.change);
    fade = Fade{};
    fadePicture.reset();
    markDirty();
  }
}

bool Director::needsRedraw() const {
  const Redraw& redraw = layerServices().redraw;
  return redraw.whole || !redraw.changed.empty() || !redraw.areas.empty() || fade.active;
}

// Says nothing about drawing: a redraw may still be due, which needsRedraw tells.
bool Director::isIdle() const {
  if (fade.active || !pending.empty()) return false;
  if (ActionManager::shared().trackedNodes() > 0 || Scheduler::shared().trackedNodes() > 0) return false;
  if (HttpClient::shared().isBusy() || MainThreadQueue::shared().hasWork()) return false;
  return true;
}

double Director::secondsUntilWork() const {
  if (fade.active || !pending.empty() || ActionManager::shared().trackedNodes() > 0) return 0;
  if (HttpClient::shared().isBusy() || MainThreadQueue::shared().hasWork()) return 0;
  // Callbacks due within a few milliseconds of one another (the hint's pulse and the board's
  // wait for a touch, a tenth of a second each, a millisecond apart) run in one wake of the
  // loop, the first of them that much late, instead of in two wakes.
  return Scheduler::shared().secondsUntilDue(kGatherSeconds);
}

bool Director::changedParts(RenderContext& context, Node* shown, Node* dialog, std::vector<Rect>& parts) const {
  Redraw& redraw = layerServices().redraw;
  std::vector<DrawnArea> areas = redraw.areas;
  context.setMeasuring(true);
  for (const auto& weak : redraw.changed) {
    const auto node = weak.lock();
    if (!node) continue;
    Node* changed = node.get();
    // Inside a picture a node shows through it: the picture is what changes on the output.
    for (Node* up = changed->getParent(); up; up = up->getParent()) {
      if (auto* picture = dynamic_cast<BakedLayer*>(up); picture && picture->isBaking()) changed = up;
    }
    Node* root = changed;
    while (root->getParent()) root = root->getParent();
    if (root != shown && root != dialog) continue;  // not on the output
    // Where it showed, and where it shows now.
    if (changed->lastDrawnIn() != 0 && changed->lastDrawnIn() == redraw.frames) areas.push_back(changed->lastDrawnArea());
    Node* parent = changed->getParent();
    if (parent && !parent->isVisibleInTree()) continue;
    const DrawnArea outer = context.beginArea();
    changed->visit(context, toScreenOfParent(context, changed), parent ? opacityBelow(parent) : 255);
    areas.push_back(context.endArea(outer));
  }
  context.setMeasuring(false);
  const int width = context.outputWidth(), height = context.outputHeight();
  for (const DrawnArea& area : areas) {
    if (area.empty()) continue;
    const Rect part = wholePixels(area, width, height);
    if (part.size.width > 0 && part.size.height > 0) parts.push_back(part);
  }
  mergeAlignedParts(parts, width);
  // A part grows to hold whole every image it cuts; those it then takes in may cut others.
  std::vector<DrawnArea> images;
  bool grown = !parts.empty();
  for (int round = 0; grown && round < kGrowRounds; ++round) {
    images.clear();
    context.setMeasuring(true);
    context.listImagesInto(&images);
    // What lies away from every part has no image a part cuts.
    redraw.near = &parts;
    for (Node* top : {shown, dialog}) {
      if (top) top->visit(context, context.designToScreen(), 255);
    }
    redraw.near = nullptr;
    context.listImagesInto(nullptr);
    context.setMeasuring(false);
    grown = false;
    for (Rect& part : parts) {
      for (const DrawnArea& image : images) {
        const Rect box = wholePixels(image, width, height, 0);
        if (!overlap(part, box) || (part.minX() <= box.minX() && part.minY() <= box.minY() &&
                                    part.maxX() >= box.maxX() && part.maxY() >= box.maxY()))
          continue;
        part = unite(part, box);
        grown = true;
      }
    }
    mergeAlignedParts(parts, width);
  }
  if (grown) return false;  // still cutting images: the whole frame is safer
  double drawn = 0;
  for (const Rect& part : parts) drawn += areaOf(part);
  return drawn <= kMostOfTheOutput * double(width) * double(height);
}

void Director::drawScene(RenderContext& context, Node* shown, Node* dialog) {
  if (shown) shown->visit(context, context.designToScreen(), 255);
  if (fade.active) {
    context.fillRect(context.designToScreen(), Rect(0, 0, design.width, design.height),
                     {0, 0, 0, std::uint8_t(fadeDarkness() * 255)});
  }
  if (dialog) dialog->visit(context, context.designToScreen(), 255);
  if (!fade.active) focusRing.draw(context, focusRoot());
}

double Director::fadeDarkness() const {
  const double half = fade.duration / 2;
  const double dark = fade.swapped ? 1 - (fade.elapsed - half) / half : fade.elapsed / half;
  return std::clamp(dark, 0.0, 1.0);
}

namespace {

// The first picture below the node, in drawing order, that would be drawn again when shown and
// is not among those already drawn; pictures inside a picture are its own to draw.
BakedLayer* stalePicture(Node* node, const std::vector<const Node*>& drawn) {
  if (!node->isVisible()) return nullptr;
  if (auto* picture = dynamic_cast<BakedLayer*>(node); picture && picture->isBaking()) {
    const bool done = std::find(drawn.begin(), drawn.end(), node) != drawn.end();
    return picture->isStale() && !done ? picture : nullptr;
  }
  for (const auto& child : node->getChildren()) {
    if (BakedLayer* found = stalePicture(child.get(), drawn)) return found;
  }
  return nullptr;
}

}  // namespace

void Director::drawComingUnseen(RenderContext& context) {
  Scene* coming = comingScene();
  if (!coming) {
    fadePicture->comingDrawn = true;
    return;
  }
  if (BakedLayer* picture = stalePicture(coming, fadePicture->picturesDrawn)) {
    fadePicture->picturesDrawn.push_back(picture);
    Node* parent = picture->getParent();
    picture->visit(context, toScreenOfParent(context, picture), parent ? opacityBelow(parent) : 255);
    return;
  }
  coming->visit(context, context.designToScreen(), 255);
  fadePicture->comingDrawn = true;
}

Scene* Director::comingScene() const {
  if (fade.change.kind != Change::Pop) return fade.change.scene.get();
  return stack.size() >= 2 ? stack[stack.size() - 2].get() : nullptr;
}

bool Director::drawFadingOut(RenderContext& context, Node* dialog, bool goingChanged, bool fromOutput) {
  SDL_Renderer* r = context.sdl();
  if (!SDL_RenderTargetSupported(r)) return false;
  const int width = context.outputWidth(), height = context.outputHeight();
  // A picture copied from the output cannot have the scene going drawn into it when that changes.
  if (fadePicture && (fadePicture->generation != context.rendererGeneration() || fadePicture->width != width ||
                      fadePicture->height != height || (goingChanged && !fadePicture->target)))
    fadePicture.reset();
  bool fresh = false;
  if (!fadePicture) {
    auto made = std::make_unique<FadePicture>();
    // A copy of the output is read straight into the picture's pixels, with no copy between.
    made->target = !fromOutput;
    made->texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888,
                                      made->target ? SDL_TEXTUREACCESS_TARGET : SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!made->texture) return false;
    made->generation = context.rendererGeneration();
    made->width = width;
    made->height = height;
    SDL_SetTextureBlendMode(made->texture, SDL_BLENDMODE_NONE);
    fadePicture = std::move(made);
    fresh = true;
  }
  if (fresh && fromOutput) {
    // A copy of the output costs a fraction of drawing the scene again.
    void* pixels = nullptr;
    int pitch = 0;
    bool copied = SDL_LockTexture(fadePicture->texture, nullptr, &pixels, &pitch) == 0;
    if (copied) {
      copied = SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, pitch) == 0;
      SDL_UnlockTexture(fadePicture->texture);
    }
    if (!copied) {
      // The scene going is drawn into a picture instead.
      fadePicture.reset();
      return drawFadingOut(context, dialog, goingChanged, false);
    }
  }
  if ((fresh && !fromOutput) || (!fresh && goingChanged)) {
    SDL_Texture* previous = SDL_GetRenderTarget(r);
    if (SDL_SetRenderTarget(r, fadePicture->texture) != 0) {
      fadePicture.reset();
      return false;
    }
    context.reapplyClip();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    fade.from->visit(context, context.designToScreen(), 255);
    SDL_SetRenderTarget(r, previous);
    context.reapplyClip();
  } else if (!fresh && !fadePicture->comingDrawn) {
    // The scene coming in is drawn unseen in the frames that only darken the picture, so the
    // frame it first shows in costs no more than any other; the copy below covers it. Not in
    // the frame that made the picture, which is also the one that built the scene: a frame
    // bakes one of its pictures at most, then one draws the rest (its images and texts handed
    // to the renderer).
    drawComingUnseen(context);
  }
  // Darker as a black veil of that opacity over it would make it.
  const auto light = static_cast<std::uint8_t>(255 - std::uint8_t(fadeDarkness() * 255));
  SDL_SetTextureColorMod(fadePicture->texture, light, light, light);
  SDL_RenderCopy(r, fadePicture->texture, nullptr, nullptr);
  if (dialog) dialog->visit(context, context.designToScreen(), 255);
  return true;
}

bool Director::render(RenderContext& context) {
  Redraw& redraw = layerServices().redraw;
  const bool fadingOut = fade.active && !fade.swapped && fade.from;
  Node* shown = fadingOut ? fade.from.get() : getRunningScene();
  Node* dialog = Dialogs::shared().overlay();
  const int width = context.outputWidth(), height = context.outputHeight();
  bool goingChanged = false;
  if (fadingOut) {
    for (const auto& weak : redraw.changed) {
      const auto node = weak.lock();
      if (!node) continue;
      const Node* root = node.get();
      while (root->getParent()) root = root->getParent();
      goingChanged = goingChanged || root == fade.from.get();
    }
    goingChanged = goingChanged || redraw.whole || !redraw.areas.empty();
  }
  const bool keeps = context.keepsLastFrame() && redraw.frames != 0 &&
                     drawnOn.generation == context.rendererGeneration() && drawnOn.width == width &&
                     drawnOn.height == height;
  // The keys' focus ring follows its button wherever it moves, around it: while it shows, frames
  // are drawn whole.
  bool whole = redraw.whole || fade.active || !keeps || focusRing.isShown();
  std::vector<Rect> parts;
  if (!redraw.changed.empty()) markWalks(redraw);
  if (!whole) whole = !changedParts(context, shown, dialog, parts);
  // A fade starting over an output that holds the scene going as it was last drawn: its
  // picture is that output, once what changed since is drawn there.
  bool fromOutput = fadingOut && !fadePicture && keeps && !redraw.whole && !dialog;
  if (fromOutput) fromOutput = changedParts(context, shown, nullptr, parts);
  for (const auto& weak : redraw.changed) {
    if (const auto node = weak.lock()) node->setListedAsChanged(false);
  }
  redraw.changed.clear();
  redraw.areas.clear();
  redraw.whole = false;
  if (!whole && parts.empty()) return false;

  context.setStamp(++redraw.frames);
  SDL_Renderer* r = context.sdl();
  redrawn.clear();
  if (whole) {
    if (fromOutput) drawParts(context, parts, shown, nullptr);
    if (!(fadingOut && drawFadingOut(context, dialog, goingChanged, fromOutput))) {
      SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
      SDL_RenderClear(r);
      drawScene(context, shown, dialog);
    }
    redrawn.clear();
    redrawn.push_back(Rect(0, 0, float(width), float(height)));
    ++counts.whole;
  } else {
    drawParts(context, parts, shown, dialog);
  }
  ++counts.frames;
  counts.drawCalls += context.drawCalls();
  counts.nodeVisits += context.nodeVisits();
  drawnOn = Output{context.rendererGeneration(), width, height};
  letGoOfImagesOnlyInPictures(context.rendererGeneration());
  return true;
}

void Director::drawParts(RenderContext& context, const std::vector<Rect>& parts, Node* shown, Node* dialog) {
  // Each part is cleared as a fresh frame would be and drawn again; the rest stays as it is.
  SDL_Renderer* r = context.sdl();
  Redraw& redraw = layerServices().redraw;
  std::vector<Rect> drawing(1);
  for (const Rect& part : parts) {
    const SDL_Rect pixels{int(part.origin.x), int(part.origin.y), int(part.size.width), int(part.size.height)};
    context.limitTo(&pixels);
    // What showed away from this part stays as the output holds it.
    drawing[0] = part;
    redraw.near = &drawing;
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderFillRect(r, &pixels);
    if (shown) shown->visit(context, context.designToScreen(), 255);
    if (dialog) dialog->visit(context, context.designToScreen(), 255);
    if (!fade.active) focusRing.draw(context, focusRoot());
    redrawn.push_back(part);
  }
  redraw.near = nullptr;
  context.limitTo(nullptr);
}

Node* Director::focusRoot() const {
  if (Node* dialog = Dialogs::shared().overlay()) return dialog;
  Scene* scene = getRunningScene();
  if (!scene) return nullptr;
  Node* scope = scene->getFocusScope();
  return scope ? scope : scene;
}

void Director::touchBegan(int id, Vec2 at) {
  if (!animating || fade.active) return;
  if (usingKeys) {
    // The player has the mouse or a finger again: the keys' marks give way.
    usingKeys = false;
    focusRing.setShown(false);
    if (Scene* scene = getRunningScene()) scene->pointerUsed();
  }
  if (Node* dialog = Dialogs::shared().overlay()) {
    touches.began(id, at, dialog);
    return;
  }
  touches.began(id, at, getRunningScene());
}
void Director::touchMoved(int id, Vec2 at) { touches.moved(id, at); }

bool Director::backPressed() {
  if (!animating || fade.active) return false;
  if (Dialogs::shared().isShowing()) return Dialogs::shared().answer(0);
  Scene* scene = getRunningScene();
  // With a change already queued, the press is not passed to a scene that may be about to leave.
  if (!scene || !pending.empty()) return false;
  return scene->handleBack();
}

namespace {

// The first scroll view below the node that the player could scroll now.
ScrollView* usableScrollView(Node* node) {
  if (!node->isVisible()) return nullptr;
  if (auto* view = dynamic_cast<ScrollView*>(node); view && !view->isPaused()) return view;
  for (const auto& child : node->getChildren()) {
    if (ScrollView* inner = usableScrollView(child.get())) return inner;
  }
  return nullptr;
}

bool isDirection(Key key) { return key == Key::Up || key == Key::Down || key == Key::Left || key == Key::Right; }

}  // namespace

bool Director::keyPressed(Key key) {
  if (!animating || fade.active) return false;
  usingKeys = true;
  Node* dialog = Dialogs::shared().overlay();
  Scene* scene = getRunningScene();
  if (!dialog && (!scene || !pending.empty())) return false;
  Node* root = focusRoot();
  // A focus that was hidden, or points at nothing here any more, first shows where it is.
  const bool focusLive = focusRing.isShown() && focusRing.focused(root);
  if (key == Key::Confirm && focusLive) return focusRing.press(root);
  if (!dialog && scene->handleKey(key)) {
    // The screen's own cursor took it: the buttons' focus gives way.
    if (isDirection(key) || key == Key::Confirm) focusRing.forget();
    return true;
  }
  switch (key) {
    case Key::Back:
      return backPressed();
    case Key::Pause:
      return false;
    case Key::PageUp:
    case Key::PageDown: {
      if (dialog) return false;
      ScrollView* view = usableScrollView(root);
      return view && view->scrollByPages(key == Key::PageUp ? 1.0f : -1.0f);
    }
    default:
      break;
  }
  if (!focusLive) {
    focusRing.setShown(true);
    if (focusRing.focused(root)) return true;
    focusRing.forget();
    return focusRing.move(root, dialog ? nullptr : scene->getFocusStart(), key);
  }
  return focusRing.move(root, nullptr, key);
}

namespace {

// The last scroll view in drawing order under the point that would take a touch there.
ScrollView* scrollViewAt(Node* node, Vec2 at) {
  // A hidden node hides its whole subtree from the search. A paused scroll view is only passed
  // over itself; its children are still searched.
  if (!node->isVisible()) return nullptr;
  ScrollView* found = nullptr;
  if (auto* view = dynamic_cast<ScrollView*>(node); view && !view->isPaused()) {
    const Vec2 local = view->convertToNodeSpace(at);
    const Size s = view->getContentSize();
    if (Rect(0, 0, s.width, s.height).containsPoint(local)) found = view;
  }
  for (const auto& child : node->getChildren()) {
    // Later finds overwrite earlier ones, so an inner view beats the one around it and a later
    // sibling beats an earlier one.
    if (ScrollView* inner = scrollViewAt(child.get(), at)) found = inner;
  }
  return found;
}

}  // namespace

bool Director::wheelScrolled(Vec2 at, float lines) {
  if (!animating || fade.active || Dialogs::shared().isShowing()) return false;
  Scene* scene = getRunningScene();
  ScrollView* view = scene ? scrollViewAt(scene, at) : nullptr;
  return view && view->scrollByWheel(lines);
}
void Director::touchEnded(int id, Vec2 at) { touches.ended(id, at); }
void Director::touchCancelled(int id, Vec2 at) { touches.cancelled(id, at); }

void Director::reset() {
  touches.cancelAll();
  focusRing = FocusRing();
  usingKeys = false;
  Dialogs::shared().reset();
  pending.clear();
  fade = Fade{};
  fadePicture.reset();
  while (!stack.empty()) {
    auto s = stack.back();
    stack.pop_back();
    if (s->isRunning()) s->onExit();
    s->cleanupSubtree();
  }
  drainReleasePool();
  animating = true;
  ending = false;
  frames = 0;
  totalTime = 0;
  design = Size(1080, 1920);
  markDirty();
}

void Director::expectOutputSize(Size pixels) {
  if (pixels.width > 0 && pixels.height > 0 && design.width > 0 && design.height > 0)
    setWantedImageScale(imageScaleFor(fitDesign(int(pixels.width), int(pixels.height), design)));
}

void Director::setDesignResolution(Size size) {
  design = size;
  markDirty();
  if (Backend* backend = currentBackend()) {
    const Size out = backend->outputSize();
    if (out.width > 0 && out.height > 0)
      setWantedImageScale(imageScaleFor(fitDesign(int(out.width), int(out.height), size)));
  }
}

}  // namespace engine
