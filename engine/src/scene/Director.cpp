#include "engine/Director.h"

#include <algorithm>

#include "engine/Action.h"
#include "engine/Dialog.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "engine/Scheduler.h"
#include "engine/ScrollView.h"
#include "render/RenderContext.h"

namespace engine {

bool consumeDirtyFlag();
bool peekDirtyFlag();

Scene* Director::getRunningScene() const { return stack.empty() ? nullptr : stack.back().get(); }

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
    fade = Fade{};
    fade.active = true;
    fade.duration = change.fadeSeconds;
    fade.from = stack.back();
    fade.change = change;
    markDirty();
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
      if (!stack.empty() && stack.back()->isRunning()) stack.back()->onExit();
      stack.push_back(change.scene);
      change.scene->onEnter();
      break;
    case Change::Pop: {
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
    finishSwap(fade.change);
  }
  if (fade.elapsed + 1e-6 >= fade.duration) {
    if (!fade.swapped) finishSwap(fade.change);
    fade = Fade{};
  }
  markDirty();
}

bool Director::needsRedraw() const { return peekDirtyFlag() || fade.active; }

bool Director::isIdle() const {
  if (fade.active || !pending.empty()) return false;
  if (ActionManager::shared().trackedNodes() > 0 || Scheduler::shared().trackedNodes() > 0) return false;
  if (HttpClient::shared().isBusy() || MainThreadQueue::shared().hasWork()) return false;
  return true;
}

void Director::render(RenderContext& context) {
  consumeDirtyFlag();
  SDL_Renderer* r = context.sdl();
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  Node* shown = fade.active && !fade.swapped && fade.from ? fade.from.get() : getRunningScene();
  if (shown) shown->visit(context, context.designToScreen(), 255);
  if (fade.active) {
    const double half = fade.duration / 2;
    double dark = fade.swapped ? 1 - (fade.elapsed - half) / half : fade.elapsed / half;
    dark = std::clamp(dark, 0.0, 1.0);
    context.fillRect(context.designToScreen(), Rect(0, 0, design.width, design.height),
                     {0, 0, 0, std::uint8_t(dark * 255)});
  }
  if (Node* dialog = Dialogs::shared().overlay()) dialog->visit(context, context.designToScreen(), 255);
  if (!fade.active) focusRing.draw(context, focusRoot());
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
  if (!node->isVisible()) return nullptr;
  ScrollView* found = nullptr;
  if (auto* view = dynamic_cast<ScrollView*>(node); view && !view->isPaused()) {
    const Vec2 local = view->convertToNodeSpace(at);
    const Size s = view->getContentSize();
    if (Rect(0, 0, s.width, s.height).containsPoint(local)) found = view;
  }
  for (const auto& child : node->getChildren()) {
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

}  // namespace engine
