/*
 * Keeps the scene tree, in which parents own their children and children point back with a raw
 * pointer. Changes are marked in the Redraw shared by the layer, and visit() draws the tree from
 * back to front, handing transform and opacity down and noting on each node the area and frame it
 * showed in. Those notes let leaveAsItWas() tell which subtrees can be passed over, and let a
 * removal redraw just the area left behind. Actions and schedules live in the node's lists, and
 * the managers learn of the node once something owns it.
 */
#include "engine/Node.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/Action.h"
#include "engine/Scheduler.h"
#include "engine/Touch.h"
#include "engine/Log.h"
#include "render/RenderContext.h"
#include "scene/LayerServices.h"

namespace engine {

namespace {
// Only orders siblings that share a z-order, so it never needs to restart.
std::uint64_t arrivalCounter = 0;
}  // namespace

void markDirty() { layerServices().redraw.whole = true; }

void markDirty(Node* node) {
  Redraw& redraw = layerServices().redraw;
  // Once the whole frame is due, single nodes no longer matter. The flag on the node keeps it to
  // one entry however often it changes in a frame.
  if (redraw.whole || !node || node->isListedAsChanged()) return;
  // A node nothing owns yet is in no scene: it shows once it is added, which marks it again.
  std::weak_ptr<Node> weak = node->weak_from_this();
  if (weak.expired()) return;
  if (redraw.changed.size() >= Redraw::maxChanged) {
    // So much moves that the whole frame costs less than sorting out its parts.
    redraw.whole = true;
    return;
  }
  node->setListedAsChanged(true);
  redraw.changed.push_back(std::move(weak));
}

void deferRelease(std::shared_ptr<Node> node) {
  if (node) layerServices().releasePool.push_back(std::move(node));
}

void drainReleasePool() {
  // Releasing may destroy nodes whose destructors defer others; loop until empty.
  auto& pool = layerServices().releasePool;
  while (!pool.empty()) {
    // The batch dies at the end of each turn, when the pool is already an empty vector, so
    // destructors can push to the pool without disturbing the nodes being released.
    std::vector<std::shared_ptr<Node>> batch;
    batch.swap(pool);
  }
}

Node::Ptr Node::create() { return std::make_shared<Node>(); }

Node::Node() = default;

Node::~Node() {
  // A child may outlive this node through another shared_ptr; without this its parent pointer
  // would dangle.
  for (auto& child : children) child->parent = nullptr;
}

const std::vector<Node::Ptr>& Node::getChildren() const {
  sortChildren();
  return children;
}

// Sorting waits until the order is needed, so adding many children costs one sort. Lower z comes
// first, and equal z keeps the order of adding.
void Node::sortChildren() const {
  if (!childrenNeedSort) return;
  std::stable_sort(children.begin(), children.end(), [](const Ptr& l, const Ptr& r) {
    if (l->localZOrder != r->localZOrder) return l->localZOrder < r->localZOrder;
    return l->arrival < r->arrival;
  });
  childrenNeedSort = false;
}

void Node::addChild(Ptr child) {
  const int z = child ? child->localZOrder : 0;
  attachChild(std::move(child), z);
}

void Node::addChild(Ptr child, int z) { attachChild(std::move(child), z); }

void Node::addChild(Ptr child, int z, const std::string& childName) {
  if (child) child->setName(childName);
  attachChild(std::move(child), z);
}

void Node::attachChild(Ptr child, int z) {
  assert(child && !child->parent && child.get() != this);
  if (!child || child->parent || child.get() == this) return;
  child->parent = this;
  child->localZOrder = z;
  // Set only on attaching: a child whose z changes and changes back returns to its old place among
  // its siblings, while one removed and added again goes last.
  child->arrival = ++arrivalCounter;
  children.push_back(child);
  childrenNeedSort = true;
  child->trackIfOwned();
  // Under a running parent the child enters at once; otherwise it enters with the parent, through
  // the parent's onEnter().
  if (running) child->onEnter();
  markDirty(child.get());
}

void Node::removeChild(Node* child) { detachChild(child, true); }

void Node::detachChild(Node* child, bool cleanup) {
  auto it = std::find_if(children.begin(), children.end(), [&](const Ptr& p) { return p.get() == child; });
  if (it == children.end()) return;
  // Holds the child through its exit and the erase, then passes into the release pool, so a node
  // that removes itself in its own callback lives until the pool is drained.
  Ptr keep = *it;
  if (keep->running) keep->onExit();
  if (cleanup) keep->cleanupSubtree();
  // Where it showed must be drawn again without it. Its own area is known when it was drawn
  // onto the output last frame; otherwise (never drawn, or drawn into a picture) this node's
  // is taken, which holds it.
  Redraw& redraw = layerServices().redraw;
  // 0 means never drawn onto the output. A stamp older than the last frame does not count either,
  // as the area noted with it is out of date.
  const bool shownLastFrame = keep->drawnIn != 0 && keep->drawnIn == redraw.frames;
  if (redraw.whole) {
    // The whole frame is drawn again anyway.
  } else if (shownLastFrame && redraw.areas.size() < Redraw::maxChanged) {
    redraw.areas.push_back(keep->drawnArea);
  } else {
    markDirty(this);
  }
  keep->parent = nullptr;
  children.erase(it);
  deferRelease(std::move(keep));
}

void Node::removeFromParent() {
  if (parent) parent->detachChild(this, true);
}

void Node::removeAllChildren() {
  // A copy, since each detachChild() erases from the list being walked.
  auto all = children;
  for (auto& child : all) detachChild(child.get(), true);
}

// Looks at direct children only; among equal names the one drawn first wins. Null when there is
// none.
Node* Node::getChildByName(const std::string& childName) const {
  for (auto& child : getChildren())
    if (child->name == childName) return child.get();
  return nullptr;
}

Node* Node::getChildByTag(int childTag) const {
  for (auto& child : getChildren())
    if (child->tag == childTag) return child.get();
  return nullptr;
}

void Node::setLocalZOrder(int z) {
  if (z == localZOrder) return;
  localZOrder = z;
  if (parent) {
    parent->childrenNeedSort = true;
  }
  markDirty(this);
}

void Node::setPosition(Vec2 p) {
  if (p == position) return;
  position = p;
  markDirty(this);
}

void Node::setAnchorPoint(Vec2 a) {
  anchor = a;
  markDirty(this);
}

void Node::setContentSize(Size s) {
  contentSize = s;
  markDirty(this);
}

void Node::setScale(float sx, float sy) {
  if (sx == scaleX && sy == scaleY) return;
  scaleX = sx;
  scaleY = sy;
  markDirty(this);
}

void Node::setRotation(float degrees) {
  if (degrees == rotation) return;
  rotation = degrees;
  markDirty(this);
}

void Node::setOpacity(std::uint8_t value) {
  if (value == opacity) return;
  opacity = value;
  markDirty(this);
}

std::uint8_t Node::getDisplayedOpacity() const {
  unsigned value = opacity;
  // Whole-number division rounds down at each ancestor: 128 under a parent at 128 gives 16384 /
  // 255 = 64.
  for (const Node* n = parent; n; n = n->parent) value = value * n->opacity / 255;
  return static_cast<std::uint8_t>(value);
}

void Node::setColor(Color3B value) {
  color = value;
  markDirty(this);
}

void Node::setVisible(bool value) {
  if (value == visible) return;
  visible = value;
  markDirty(this);
}

void Node::pause() { paused = true; }
void Node::resume() { paused = false; }

void Node::onEnter() {
  running = true;
  trackIfOwned();
  sortChildren();
  // Walks a copy, because a child's onEnter() may add or remove siblings.
  auto list = children;
  for (auto& child : list) child->onEnter();
}

void Node::onExit() {
  running = false;
  auto list = children;
  for (auto& child : list) child->onExit();
}

Action* Node::runAction(std::shared_ptr<Action> action) {
  assert(action);
  if (!action) return nullptr;
  action->startWithTarget(this);
  actions.push_back(action);
  trackIfOwned();
  // The node's list owns the action, so the pointer holds only while the action is still listed or
  // owned elsewhere.
  return action.get();
}

void Node::stopAllActions() {
  for (auto& a : actions) a->stop();
  actions.clear();
}

void Node::stopAction(Action* action) {
  for (auto it = actions.begin(); it != actions.end(); ++it) {
    if (it->get() == action) {
      (*it)->stop();
      actions.erase(it);
      return;
    }
  }
}

void Node::stopActionByTag(int actionTag) {
  for (auto it = actions.begin(); it != actions.end(); ++it) {
    if ((*it)->getTag() == actionTag && !(*it)->isDone()) {
      (*it)->stop();
      actions.erase(it);
      return;
    }
  }
}

void Node::stopAllActionsByTag(int actionTag) {
  for (auto& a : actions)
    if (a->getTag() == actionTag) a->stop();
  // The sweep takes out each action that reports itself done, whatever its tag.
  actions.erase(std::remove_if(actions.begin(), actions.end(), [](const ActionPtr& a) { return a->isDone(); }),
                actions.end());
}

Action* Node::getActionByTag(int actionTag) const {
  for (auto& a : actions)
    if (a->getTag() == actionTag && !a->isDone()) return a.get();
  return nullptr;
}

// Finished actions can still be in the list, so its size would count too many.
std::size_t Node::getNumberOfRunningActions() const {
  return static_cast<std::size_t>(
      std::count_if(actions.begin(), actions.end(), [](const ActionPtr& a) { return !a->isDone(); }));
}

void Node::schedule(ScheduleCallback callback, float interval, unsigned repeat, float delay, const std::string& key) {
  if (!callback) return;
  auto entry = std::make_unique<ScheduleEntry>();
  entry->key = key;
  entry->callback = std::move(callback);
  entry->interval = interval < 0 ? 0 : interval;
  entry->repeat = repeat;
  entry->delay = delay < 0 ? 0 : delay;
  // A delay of 0 or less skips the waiting phase altogether.
  entry->waitingForDelay = delay > 0;
  for (auto& e : schedules) {
    if (e->key == key && !e->cancelled) {
      // Rescheduling a key replaces the entry (its timing starts again).
      e->cancelled = true;
    }
  }
  schedules.push_back(std::move(entry));
  trackIfOwned();
}

void Node::trackIfOwned() {
  // A node still inside its constructor has no owner yet, so the managers could not hold it;
  // its actions and schedules wait in its lists until it is added to a parent or enters.
  if (weak_from_this().expired()) return;
  // The flags keep a node from being handed to a manager twice, however many actions or schedules
  // it gains.
  if (!actions.empty() && !inActionList) {
    inActionList = true;
    ActionManager::shared().track(this);
  }
  if (!schedules.empty() && !inScheduleList) {
    inScheduleList = true;
    Scheduler::shared().track(this);
  }
}

void Node::schedule(ScheduleCallback callback, float interval, const std::string& key) {
  schedule(std::move(callback), interval, kRepeatForever, 0, key);
}

void Node::schedule(ScheduleCallback callback, const std::string& key) {
  schedule(std::move(callback), 0, kRepeatForever, 0, key);
}

void Node::scheduleOnce(ScheduleCallback callback, float delay, const std::string& key) {
  // An interval of 0 with no repeats: the callback runs once, after the delay.
  schedule(std::move(callback), 0, 0, delay, key);
}

// Entries are only flagged, not erased, so a callback that unschedules its own key does not
// destroy the function it is running in.
void Node::unschedule(const std::string& key) {
  for (auto& e : schedules)
    if (e->key == key) e->cancelled = true;
}

void Node::unscheduleAllCallbacks() {
  for (auto& e : schedules) e->cancelled = true;
}

bool Node::isScheduled(const std::string& key) const {
  for (auto& e : schedules)
    if (e->key == key && !e->cancelled) return true;
  return false;
}

void Node::addTouchListener(std::shared_ptr<TouchListener> listener) {
  if (!listener) return;
  listener->setOwner(this);
  touchListeners.push_back(std::move(listener));
}

void Node::removeTouchListener(TouchListener* listener) {
  touchListeners.erase(std::remove_if(touchListeners.begin(), touchListeners.end(),
                                      [&](const std::shared_ptr<TouchListener>& l) { return l.get() == listener; }),
                       touchListeners.end());
}

void Node::removeAllTouchListeners() { touchListeners.clear(); }

// Ends actions and schedules from here down; the children and the touch listeners stay attached.
void Node::cleanupSubtree() {
  stopAllActions();
  unscheduleAllCallbacks();
  for (auto& child : children) child->cleanupSubtree();
}

// A point is shifted by the anchor first, then scaled, rotated and moved to the position. With
// position (100, 50), size 40x20, anchor (0.5, 0.5) and scale 2, the corner (0, 0) goes to (-20,
// -10), then (-40, -20), then (60, 30).
Affine Node::getNodeToParentTransform() const {
  Affine t = Affine::translation(position.x, position.y);
  if (rotation != 0) t = t * Affine::rotation(rotation);
  if (scaleX != 1 || scaleY != 1) t = t * Affine::scaling(scaleX, scaleY);
  const float ax = anchor.x * contentSize.width, ay = anchor.y * contentSize.height;
  if (ax != 0 || ay != 0) t = t * Affine::translation(-ax, -ay);
  return t;
}

Affine Node::getNodeToWorldTransform() const {
  Affine t = getNodeToParentTransform();
  // Goes from the inside out, so each parent is multiplied on the left.
  for (const Node* n = parent; n; n = n->parent) t = n->getNodeToParentTransform() * t;
  return t;
}

// If a scale of 0 in the chain leaves no inverse, inverse() gives the identity and the world point
// comes back unchanged.
Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const {
  return getNodeToWorldTransform().inverse().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const { return getNodeToWorldTransform().apply(nodePoint); }

Rect Node::getBoundingBox() const {
  return getNodeToParentTransform().applyToBounds(Rect(0, 0, contentSize.width, contentSize.height));
}

bool Node::isVisibleInTree() const {
  for (const Node* n = this; n; n = n->parent)
    if (!n->visible) return false;
  return true;
}

void Node::noteDrawn(const RenderContext& context, const DrawnArea& area) {
  // A stamp of 0 means this drawing does not go onto the output, so the notes about the last shown
  // frame must stay as they are.
  if (const std::uint64_t frame = context.stampOfDrawing()) {
    drawnArea = area;
    drawnIn = frame;
  }
}

bool Node::isUnchangedSinceShown(const RenderContext& context) const {
  const Redraw& redraw = layerServices().redraw;
  // Without parts every node is walked; a node bearing this frame's mark has changed, or holds or
  // is held by one that has.
  if (!redraw.near || walkMark == redraw.walkMark || drawnIn == 0) return false;
  // Drawn into a picture, everything is drawn.
  const std::uint64_t stamp = context.stampOfDrawing();
  if (stamp == 0 && !context.isMeasuring()) return false;
  // Measured, the last frame is the one drawn last; drawn, it is the one before this, and a
  // part drawn earlier in this frame may have taken the node in already.
  const std::uint64_t last = stamp != 0 ? stamp - 1 : redraw.frames;
  // Drawing frame 8 accepts a node last shown in 7, or in 8 through an earlier part. Measuring
  // after frame 7 accepts only 7.
  return drawnIn == last || (stamp != 0 && drawnIn == stamp);
}

bool Node::leaveAsItWas(RenderContext& context) {
  if (!isUnchangedSinceShown(context)) return false;
  if (!drawnArea.empty()) {
    // In whole pixels, as parts are cut and as the renderer's clip takes what it draws.
    const float x0 = std::floor(drawnArea.left), y0 = std::floor(drawnArea.top);
    const float x1 = std::ceil(drawnArea.right), y1 = std::ceil(drawnArea.bottom);
    for (const Rect& part : *layerServices().redraw.near) {
      // The comparisons are strict, so areas that merely touch do not meet: 10.4 to 19.5 widens to
      // 10 to 20, and a part starting at 20 leaves the node alone.
      if (x0 < part.maxX() && part.minX() < x1 && y0 < part.maxY() && part.minY() < y1) return false;
    }
  }
  // The skipped node still adds its old area, or its parent's noted area would come out too small.
  context.addDrawn(drawnArea);
  // The subtree did stay on the screen, so its stamps move on; otherwise the next frame would take
  // it for not shown and walk it again.
  if (const std::uint64_t stamp = context.stampOfDrawing()) carryShown(stamp - 1, stamp);
  return true;
}

void Node::carryShown(std::uint64_t from, std::uint64_t to) {
  // Not shown then: nothing below it was either. Already shown in this frame: all below it too.
  if (drawnIn != from) return;
  drawnIn = to;
  for (auto& child : children) child->carryShown(from, to);
}

void Node::visit(RenderContext& context, const Affine& parentToScreen, std::uint8_t parentOpacity) {
  // A hidden node keeps its old stamp, and so no longer counts as shown in the last frame.
  if (!visible) return;
  context.countVisit();
  const DrawnArea outer = context.beginArea();
  const Affine toScreen = parentToScreen * getNodeToParentTransform();
  const std::uint8_t shown = static_cast<std::uint8_t>(unsigned(opacity) * parentOpacity / 255);
  sortChildren();
  const auto& list = children;
  std::size_t i = 0;
  // Children with negative z are drawn behind this node, those with z 0 or more over it.
  for (; i < list.size() && list[i]->localZOrder < 0; ++i) visitChild(*list[i], context, toScreen, shown);
  draw(context, toScreen, shown);
  for (; i < list.size(); ++i) visitChild(*list[i], context, toScreen, shown);
  // Noted after the last child, so the area covers the whole subtree.
  noteDrawn(context, context.endArea(outer));
}

}  // namespace engine
