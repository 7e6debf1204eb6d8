#pragma once
// Touches in design units, listeners that receive them, and the dispatcher that routes the
// back end's one stream of touches (mouse and touch screen alike) to the running scene.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/Geometry.h"

namespace engine {

class Node;

class Touch {
 public:
  Touch(int touchId, Vec2 at) : id(touchId), location(at), previous(at), start(at) {}
  int getId() const { return id; }
  Vec2 getLocation() const { return location; }          // design units, scene space
  Vec2 getPreviousLocation() const { return previous; }
  Vec2 getStartLocation() const { return start; }
  void moveTo(Vec2 at) { previous = location; location = at; }

 private:
  int id;
  Vec2 location, previous, start;
};

class TouchListener {
 public:
  enum class Kind { OneByOne, AllAtOnce };
  explicit TouchListener(Kind listenerKind) : kind(listenerKind) {}
  virtual ~TouchListener() = default;
  Kind getKind() const { return kind; }
  bool isEnabled() const { return enabled; }
  void setEnabled(bool value) { enabled = value; }
  Node* getOwner() const { return owner; }  // the node it lives in; may be null
  void setOwner(Node* node) { owner = node; }

 private:
  Kind kind;
  bool enabled = true;
  Node* owner = nullptr;
};

// One touch at a time; a listener claims a touch by returning true from onTouchBegan and
// then receives its moves and its end. With swallowTouches, a claimed touch goes to no
// listener behind it.
class TouchListenerOneByOne : public TouchListener {
 public:
  static std::shared_ptr<TouchListenerOneByOne> create();
  TouchListenerOneByOne() : TouchListener(Kind::OneByOne) {}
  std::function<bool(Touch*)> onTouchBegan;
  std::function<void(Touch*)> onTouchMoved;
  std::function<void(Touch*)> onTouchEnded;
  std::function<void(Touch*)> onTouchCancelled;
  bool swallowTouches = false;
};

// Every touch not swallowed in front of it, as a list (of one touch per call here).
class TouchListenerAllAtOnce : public TouchListener {
 public:
  using Handler = std::function<void(const std::vector<Touch*>&)>;
  static std::shared_ptr<TouchListenerAllAtOnce> create();
  TouchListenerAllAtOnce() : TouchListener(Kind::AllAtOnce) {}
  Handler onTouchesBegan;
  Handler onTouchesMoved;
  Handler onTouchesEnded;
  Handler onTouchesCancelled;
};

// Routes touches to the listeners of the nodes under a root, front-most first (reverse
// drawing order). Invisible subtrees and paused nodes receive nothing.
class TouchDispatcher {
 public:
  void began(int id, Vec2 at, Node* root);
  void moved(int id, Vec2 at);
  void ended(int id, Vec2 at);
  void cancelled(int id, Vec2 at);
  // Cancels every touch in progress (scene change, dialog, background).
  void cancelAll();
  std::size_t activeTouches() const { return touches.size(); }

 private:
  struct Claim {
    std::weak_ptr<Node> node;
    std::weak_ptr<TouchListener> listener;
  };
  struct Active {
    std::shared_ptr<Touch> touch;
    std::vector<Claim> claims;
  };
  enum class Phase { Moved, Ended, Cancelled };
  void deliver(int id, Vec2 at, Phase phase);
  std::map<int, Active> touches;
};

}  // namespace engine
