#pragma once
// The scene graph's node: a name, children drawn in (local z-order, arrival) order, a
// transform, opacity and tint, and the node's own actions, scheduled callbacks and touch
// listeners. The tree owns its nodes (shared pointers); game code keeps plain pointers for a
// screen's lifetime. A node removed during a frame is kept alive until that frame ends.

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Geometry.h"

namespace engine {

class Action;
class TouchListener;
class RenderContext;
struct ScheduleEntry;

// Repeat count of a scheduled callback that runs until unscheduled.
constexpr unsigned kRepeatForever = UINT_MAX - 1;

// A part of the output in pixels (y down) that something was drawn over; empty when nothing was.
struct DrawnArea {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return !(right > left && bottom > top); }
  void add(float x0, float y0, float x1, float y1) {
    if (!(x1 > x0 && y1 > y0)) return;
    if (empty()) {
      *this = DrawnArea{x0, y0, x1, y1};
      return;
    }
    left = left < x0 ? left : x0;
    top = top < y0 ? top : y0;
    right = right > x1 ? right : x1;
    bottom = bottom > y1 ? bottom : y1;
  }
  void add(const DrawnArea& other) { add(other.left, other.top, other.right, other.bottom); }
};

class Node : public std::enable_shared_from_this<Node> {
 public:
  using Ptr = std::shared_ptr<Node>;
  static Ptr create();
  Node();
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Tree. A child that already has a parent is a caller bug: it is not added.
  void addChild(Ptr child);
  void addChild(Ptr child, int localZOrder);
  void addChild(Ptr child, int localZOrder, const std::string& name);
  // Stops the child's actions, schedules and touches (its whole subtree) and detaches it.
  void removeChild(Node* child);
  void removeFromParent();
  void removeAllChildren();
  Node* getParent() const { return parent; }
  // Children in drawing order: local z-order, then order of arrival.
  virtual const std::vector<Ptr>& getChildren() const;
  std::size_t getChildrenCount() const { return getChildren().size(); }
  // First direct child with this name, or null.
  Node* getChildByName(const std::string& childName) const;
  Node* getChildByTag(int childTag) const;

  const std::string& getName() const { return name; }
  void setName(const std::string& value) { name = value; }
  int getTag() const { return tag; }
  void setTag(int value) { tag = value; }

  int getLocalZOrder() const { return localZOrder; }
  void setLocalZOrder(int z);

  Vec2 getPosition() const { return position; }
  void setPosition(Vec2 p);
  void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
  void setPositionX(float x) { setPosition(Vec2(x, position.y)); }
  void setPositionY(float y) { setPosition(Vec2(position.x, y)); }
  float getPositionX() const { return position.x; }
  float getPositionY() const { return position.y; }
  // Kept and read back; drawing order is decided by local z-order only.
  float getPositionZ() const { return positionZ; }
  void setPositionZ(float z) { positionZ = z; }

  // Fraction of the content size placed at the position; (0, 0) bottom-left.
  Vec2 getAnchorPoint() const { return anchor; }
  void setAnchorPoint(Vec2 a);
  Size getContentSize() const { return contentSize; }
  virtual void setContentSize(Size s);

  float getScale() const { return scaleX; }  // meaningful when x and y scale agree
  float getScaleX() const { return scaleX; }
  float getScaleY() const { return scaleY; }
  void setScale(float s) { setScale(s, s); }
  void setScale(float sx, float sy);
  void setScaleX(float sx) { setScale(sx, scaleY); }
  void setScaleY(float sy) { setScale(scaleX, sy); }
  float getRotation() const { return rotation; }  // degrees, clockwise
  void setRotation(float degrees);

  // Own opacity 0..255; what is drawn is multiplied by every ancestor's.
  std::uint8_t getOpacity() const { return opacity; }
  void setOpacity(std::uint8_t value);
  std::uint8_t getDisplayedOpacity() const;
  Color3B getColor() const { return color; }
  void setColor(Color3B value);
  bool isVisible() const { return visible; }
  void setVisible(bool value);

  // Pause stops this node's actions, scheduled callbacks and touch listeners until resume.
  // It is the node's own: children are not paused with it (GameHelper walks a subtree).
  void pause();
  void resume();
  bool isPaused() const { return paused; }

  // In the running scene (or the one being faded in or out).
  bool isRunning() const { return running; }
  virtual void onEnter();
  virtual void onExit();

  // Actions. The returned pointer stays valid while the action runs.
  Action* runAction(std::shared_ptr<Action> action);
  void stopAllActions();
  void stopAction(Action* action);
  void stopActionByTag(int actionTag);
  void stopAllActionsByTag(int actionTag);
  // A running action with the tag, or null.
  Action* getActionByTag(int actionTag) const;
  std::size_t getNumberOfRunningActions() const;

  // Scheduled callbacks, keyed by name per node; scheduling a key again replaces it.
  // The callback runs after `delay` seconds, then every `interval` seconds (every frame
  // when 0), in all 1 + `repeat` times, or until unscheduled with kRepeatForever.
  using ScheduleCallback = std::function<void(float)>;
  void schedule(ScheduleCallback callback, float interval, unsigned repeat, float delay, const std::string& key);
  void schedule(ScheduleCallback callback, float interval, const std::string& key);
  void schedule(ScheduleCallback callback, const std::string& key);  // every frame
  void scheduleOnce(ScheduleCallback callback, float delay, const std::string& key);
  void unschedule(const std::string& key);
  void unscheduleAllCallbacks();
  bool isScheduled(const std::string& key) const;

  // Touch listeners live and die with the node and pause with it.
  void addTouchListener(std::shared_ptr<TouchListener> listener);
  void removeTouchListener(TouchListener* listener);
  void removeAllTouchListeners();
  const std::vector<std::shared_ptr<TouchListener>>& getTouchListeners() const { return touchListeners; }

  // Transforms between this node's space (origin at its bottom-left corner) and others.
  Affine getNodeToParentTransform() const;
  Affine getNodeToWorldTransform() const;
  Vec2 convertToNodeSpace(Vec2 worldPoint) const;
  Vec2 convertToWorldSpace(Vec2 nodePoint) const;
  // The content rectangle in the parent's space (axis-aligned bounds).
  Rect getBoundingBox() const;
  // Visible here and in every ancestor.
  bool isVisibleInTree() const;

  // Drawing: children with z-order < 0, then this node, then the others.
  virtual void visit(RenderContext& context, const Affine& parentToScreen, std::uint8_t parentOpacity);
  virtual void draw(RenderContext&, const Affine&, std::uint8_t) {}

  // Internal: the lists the action manager and scheduler step.
  std::vector<std::shared_ptr<Action>>& actionList() { return actions; }
  std::vector<std::unique_ptr<ScheduleEntry>>& scheduleList() { return schedules; }
  void untrackActions() { inActionList = false; }
  void untrackSchedules() { inScheduleList = false; }
  // Stops actions and schedules of this node and every node below it.
  void cleanupSubtree();
  // Hands the node to the action manager and scheduler once something owns it and it has
  // actions or schedules waiting.
  void trackIfOwned();
  // Where the subtree showed on the output in the frame numbered `drawnIn` (0: not drawn), for
  // the director's redraw of what changed.
  const DrawnArea& lastDrawnArea() const { return drawnArea; }
  std::uint64_t lastDrawnIn() const { return drawnIn; }
  // On the director's list of nodes changed since the last frame.
  bool isListedAsChanged() const { return listedAsChanged; }
  void setListedAsChanged(bool on) { listedAsChanged = on; }
  // A frame drawn in parts walks the nodes carrying its mark (`walkMark`): the changed ones,
  // what they hold and what holds them.
  void setWalkMark(std::uint64_t mark) { walkMark = mark; }
  std::uint64_t getWalkMark() const { return walkMark; }
  // While a frame's parts are measured or drawn: nothing in or above this node changed since
  // it showed in the last frame, where it showed is known, and it shows the same now.
  bool isUnchangedSinceShown(const RenderContext& context) const;
  // The same, and what it showed lies away from every part: a visit leaves it out, counts its
  // place as it was, and takes it as shown in this frame. False: the node is to be visited.
  bool leaveAsItWas(RenderContext& context);

 protected:
  void sortChildren() const;
  // Every addChild ends here; containers that hold children elsewhere override it.
  virtual void attachChild(Ptr child, int z);
  void detachChild(Node* child, bool cleanup);
  // Notes where the subtree showed, when the context draws onto the output.
  void noteDrawn(const RenderContext& context, const DrawnArea& area);
  // Visits a child unless it may be left as it was.
  void visitChild(Node& child, RenderContext& context, const Affine& toScreen, std::uint8_t opacity) {
    if (!child.leaveAsItWas(context)) child.visit(context, toScreen, opacity);
  }

  mutable std::vector<Ptr> children;
  mutable bool childrenNeedSort = false;
  Node* parent = nullptr;

 private:
  std::string name;
  int tag = -1;
  int localZOrder = 0;
  std::uint64_t arrival = 0;
  Vec2 position;
  float positionZ = 0;
  Vec2 anchor;
  Size contentSize;
  float scaleX = 1, scaleY = 1;
  float rotation = 0;
  std::uint8_t opacity = 255;
  Color3B color;
  bool visible = true;
  bool paused = false;
  bool running = false;
  bool inActionList = false;
  bool inScheduleList = false;
  std::vector<std::shared_ptr<Action>> actions;
  std::vector<std::unique_ptr<ScheduleEntry>> schedules;
  std::vector<std::shared_ptr<TouchListener>> touchListeners;
  DrawnArea drawnArea;
  std::uint64_t drawnIn = 0;
  bool listedAsChanged = false;
  std::uint64_t walkMark = 0;
  // Takes the subtree, shown in frame `from` and left as it was, as shown in frame `to`.
  void carryShown(std::uint64_t from, std::uint64_t to);
};

// Something the frame must draw again has changed, anywhere: the next frame is drawn whole.
void markDirty();
// This node (with its subtree) changed how it looks: the next frame draws again where it
// showed and where it shows now, and leaves the rest of the output as it is.
void markDirty(Node* node);

// Keeps a node alive until the end of the current frame (nodes removed or replaced inside
// their own callbacks); the director drains it after each frame.
void deferRelease(std::shared_ptr<Node> node);
void drainReleasePool();

// Create-and-initialise helper: T::init() returning false discards the object.
template <typename T, typename... Args>
std::shared_ptr<T> createNode(Args&&... args) {
  auto node = std::make_shared<T>(std::forward<Args>(args)...);
  if (!node->init()) return nullptr;
  return node;
}

}  // namespace engine
