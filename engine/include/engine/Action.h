#pragma once
// Actions: timed changes of a node run by the action manager each frame. A finished action
// lands exactly on its end state, and the time it overshoots goes on to the next action of a
// sequence, so completions run in order within one frame step of their due time.

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/Geometry.h"

namespace engine {

class Node;

class Action {
 public:
  virtual ~Action() = default;
  // Called once before the first step, and again each time a repeat starts the action over.
  virtual void startWithTarget(Node* target);
  // Advances by dt seconds; returns the part of dt left over once the action is done.
  virtual double step(double dt) = 0;
  virtual double getDuration() const = 0;
  // Ends the action where it stands; it will not be stepped again.
  virtual void stop() { done = true; }
  bool isDone() const { return done; }
  Node* getTarget() const { return target; }  // may be null before start
  int getTag() const { return tag; }
  void setTag(int value) { tag = value; }

 protected:
  Node* target = nullptr;
  bool done = false;
  int tag = -1;
};

using ActionPtr = std::shared_ptr<Action>;

// An action whose progress is a fraction t from 0 to 1 over a duration; easings wrap these.
class Tween : public Action {
 public:
  explicit Tween(double seconds) : duration(seconds < 0 ? 0 : seconds) {}
  void startWithTarget(Node* node) override;
  double step(double dt) override;
  double getDuration() const override { return duration; }
  virtual void update(float t) = 0;

 protected:
  double duration;
  double elapsed = 0;
};
using TweenPtr = std::shared_ptr<Tween>;

struct MoveTo : Tween {
  static TweenPtr create(double seconds, Vec2 to);
  MoveTo(double seconds, Vec2 to) : Tween(seconds), end(to) {}
  void startWithTarget(Node* node) override;
  void update(float t) override;
  Vec2 start, end;
};

struct MoveBy : Tween {
  static TweenPtr create(double seconds, Vec2 by);
  MoveBy(double seconds, Vec2 by) : Tween(seconds), delta(by) {}
  void startWithTarget(Node* node) override;
  void update(float t) override;
  Vec2 start, delta;
};

struct ScaleTo : Tween {
  static TweenPtr create(double seconds, float scale);
  static TweenPtr create(double seconds, float sx, float sy);
  ScaleTo(double seconds, float sx, float sy) : Tween(seconds), endX(sx), endY(sy) {}
  void startWithTarget(Node* node) override;
  void update(float t) override;
  float startX = 1, startY = 1, endX, endY;
};

struct RotateTo : Tween {
  static TweenPtr create(double seconds, float degrees);
  RotateTo(double seconds, float degrees) : Tween(seconds), end(degrees) {}
  void startWithTarget(Node* node) override;
  void update(float t) override;
  float start = 0, end;
};

struct FadeTo : Tween {
  static TweenPtr create(double seconds, std::uint8_t opacity);
  FadeTo(double seconds, std::uint8_t opacity) : Tween(seconds), end(opacity) {}
  void startWithTarget(Node* node) override;
  void update(float t) override;
  std::uint8_t start = 255, end;
};

struct FadeIn {
  static TweenPtr create(double seconds) { return FadeTo::create(seconds, 255); }
};
struct FadeOut {
  static TweenPtr create(double seconds) { return FadeTo::create(seconds, 0); }
};

struct DelayTime : Tween {
  static TweenPtr create(double seconds);
  explicit DelayTime(double seconds) : Tween(seconds) {}
  void update(float) override {}
};

// Easings: the wrapped tween sees its progress bent by a curve that keeps 0 at 0 and 1 at 1.
struct Ease : Tween {
  explicit Ease(TweenPtr innerTween);
  void startWithTarget(Node* node) override;
  void stop() override;
  void update(float t) override;
  virtual float curve(float t) const = 0;
  TweenPtr inner;  // may be null: the ease then does nothing for its (zero) duration
};

struct EaseOut : Ease {
  static TweenPtr create(TweenPtr inner, float rate);
  EaseOut(TweenPtr innerTween, float curveRate) : Ease(std::move(innerTween)), rate(curveRate) {}
  float curve(float t) const override;
  float rate;
};

struct EaseIn : Ease {
  static TweenPtr create(TweenPtr inner, float rate);
  EaseIn(TweenPtr innerTween, float curveRate) : Ease(std::move(innerTween)), rate(curveRate) {}
  float curve(float t) const override;
  float rate;
};

struct EaseBounceOut : Ease {
  static TweenPtr create(TweenPtr inner);
  explicit EaseBounceOut(TweenPtr innerTween) : Ease(std::move(innerTween)) {}
  float curve(float t) const override;
};

struct EaseBounceIn : Ease {
  static TweenPtr create(TweenPtr inner);
  explicit EaseBounceIn(TweenPtr innerTween) : Ease(std::move(innerTween)) {}
  float curve(float t) const override;
};

// The curves themselves, t from 0 to 1.
float bounceOut(float t);
float bounceIn(float t);

// Instant actions.
struct CallFunc : Action {
  static ActionPtr create(std::function<void()> function);
  explicit CallFunc(std::function<void()> f) : call(std::move(f)) {}
  double step(double dt) override;
  double getDuration() const override { return 0; }
  std::function<void()> call;
};

// Removes the target from its parent (stopping its actions, this one included).
struct RemoveSelf : Action {
  static ActionPtr create();
  double step(double dt) override;
  double getDuration() const override { return 0; }
};

struct Show : Action {
  static ActionPtr create(bool visible);
  explicit Show(bool visible) : makeVisible(visible) {}
  double step(double dt) override;
  double getDuration() const override { return 0; }
  bool makeVisible;
};

// Composites.
struct Sequence : Action {
  static ActionPtr create(std::vector<ActionPtr> actions);
  static ActionPtr create(std::initializer_list<ActionPtr> actions) { return create(std::vector<ActionPtr>(actions)); }
  explicit Sequence(std::vector<ActionPtr> list);
  void startWithTarget(Node* node) override;
  double step(double dt) override;
  double getDuration() const override;
  void stop() override;
  std::vector<ActionPtr> steps;
  std::size_t current = 0;
  bool currentStarted = false;
};

// Runs its actions together; done when the longest is done.
struct Spawn : Action {
  static ActionPtr create(std::vector<ActionPtr> actions);
  static ActionPtr create(std::initializer_list<ActionPtr> actions) { return create(std::vector<ActionPtr>(actions)); }
  explicit Spawn(std::vector<ActionPtr> list);
  void startWithTarget(Node* node) override;
  double step(double dt) override;
  double getDuration() const override;
  void stop() override;
  std::vector<ActionPtr> parts;
};

// Runs the inner action `times` times in all, one after the other.
struct Repeat : Action {
  static ActionPtr create(ActionPtr inner, unsigned times);
  Repeat(ActionPtr innerAction, unsigned count) : inner(std::move(innerAction)), times(count) {}
  void startWithTarget(Node* node) override;
  double step(double dt) override;
  double getDuration() const override;
  void stop() override;
  ActionPtr inner;
  unsigned times;
  unsigned completed = 0;
};

// Runs the inner action again and again until stopped. An inner action of no duration runs
// once per frame.
struct RepeatForever : Action {
  static ActionPtr create(ActionPtr inner);
  explicit RepeatForever(ActionPtr innerAction) : inner(std::move(innerAction)) {}
  void startWithTarget(Node* node) override;
  double step(double dt) override;
  double getDuration() const override { return -1; }
  void stop() override;
  ActionPtr inner;
};

// Steps every running action of every node that is not paused; owned by the director.
class ActionManager {
 public:
  static ActionManager& shared();
  void track(Node* node);  // called by Node::runAction
  void update(double dt);
  std::size_t trackedNodes() const { return nodes.size(); }

 private:
  std::vector<std::weak_ptr<Node>> nodes;
  std::vector<std::weak_ptr<Node>> snapshot;
};

}  // namespace engine
