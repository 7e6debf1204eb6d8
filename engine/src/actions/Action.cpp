/*
 * Changes nodes over time and combines such changes into sequences, parallel groups and repeats. A
 * step takes the frame's seconds and returns what it did not use, so that a container can spend
 * the remainder on its next child in the same frame. startWithTarget must come before the first
 * step: it sets the node, clears the done flag and, in the tweens that need one, reads the
 * starting value. ActionManager drives it all, stepping the actions of tracked nodes that are not
 * paused.
 */
#include "engine/Action.h"

#include <algorithm>
#include <cmath>

#include "engine/Node.h"

namespace engine {

namespace {
// Sums of 1/60 s frames fall a hair short of round times; this much counts as on time.
constexpr double kTimeSlack = 1e-6;
}  // namespace

void Action::startWithTarget(Node* node) {
  target = node;
  done = false;
}

// Resetting the clock is what lets Repeat and RepeatForever run the same tween object again.
void Tween::startWithTarget(Node* node) {
  Action::startWithTarget(node);
  elapsed = 0;
}

double Tween::step(double dt) {
  if (done) return dt;
  elapsed += dt;
  // A zero duration passes this test on the first step, so the division below never sees it.
  if (elapsed + kTimeSlack >= duration) {
    update(1.0f);  // lands exactly on the end state
    done = true;
    // With a duration of 0.5, an elapsed 0.49 and a dt of 0.02, 0.01 is left for whatever follows.
    // The slack may end a tween a hair early; max keeps that from giving negative time.
    return std::max(0.0, elapsed - duration);
  }
  update(static_cast<float>(elapsed / duration));
  return 0;
}

TweenPtr MoveTo::create(double seconds, Vec2 to) { return std::make_shared<MoveTo>(seconds, to); }
void MoveTo::startWithTarget(Node* node) {
  Tween::startWithTarget(node);
  // Read at start rather than at creation, so inside a sequence the move begins where the previous
  // step left the node.
  start = node->getPosition();
}
void MoveTo::update(float t) {
  // The end is set directly because start + (end - start) can miss it by a rounding error.
  if (t >= 1) {
    target->setPosition(end);
    return;
  }
  target->setPosition(start + (end - start) * t);
}

TweenPtr MoveBy::create(double seconds, Vec2 by) { return std::make_shared<MoveBy>(seconds, by); }
void MoveBy::startWithTarget(Node* node) {
  Tween::startWithTarget(node);
  start = node->getPosition();
}
// Computed from the start each time, so frame errors do not pile up. Each restart reads a new
// start: a move by 10 repeated three times from 0 ends at 30.
void MoveBy::update(float t) { target->setPosition(start + delta * t); }

TweenPtr ScaleTo::create(double seconds, float scale) { return std::make_shared<ScaleTo>(seconds, scale, scale); }
TweenPtr ScaleTo::create(double seconds, float sx, float sy) { return std::make_shared<ScaleTo>(seconds, sx, sy); }
void ScaleTo::startWithTarget(Node* node) {
  Tween::startWithTarget(node);
  startX = node->getScaleX();
  startY = node->getScaleY();
}
void ScaleTo::update(float t) {
  if (t >= 1) {
    target->setScale(endX, endY);
    return;
  }
  target->setScale(startX + (endX - startX) * t, startY + (endY - startY) * t);
}

TweenPtr RotateTo::create(double seconds, float degrees) { return std::make_shared<RotateTo>(seconds, degrees); }
void RotateTo::startWithTarget(Node* node) {
  Tween::startWithTarget(node);
  start = node->getRotation();
}
// Plain interpolation of the numbers, with no search for the shorter way round: from 350 to 10 it
// turns back through 340 degrees.
void RotateTo::update(float t) { target->setRotation(t >= 1 ? end : start + (end - start) * t); }

TweenPtr FadeTo::create(double seconds, std::uint8_t opacity) { return std::make_shared<FadeTo>(seconds, opacity); }
void FadeTo::startWithTarget(Node* node) {
  Tween::startWithTarget(node);
  start = node->getOpacity();
}
void FadeTo::update(float t) {
  const float value = start + (float(end) - float(start)) * t;
  // Fading from 0 to 255, t = 0.5 gives 127.5, which rounds to 128. The clamp keeps the value
  // within a byte before the cast.
  target->setOpacity(t >= 1 ? end : static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f))));
}

TweenPtr DelayTime::create(double seconds) { return std::make_shared<DelayTime>(seconds); }

// Easings.
float bounceOut(float t) {
  // Four arcs of one parabola, each meeting the next at 1. The first reaches 1 at t = 1/2.75; the
  // second is centred on 1.5/2.75, where it dips to 0.75, and the later ones dip less, to 0.9375
  // and 0.984375.
  if (t < 1 / 2.75f) return 7.5625f * t * t;
  if (t < 2 / 2.75f) {
    t -= 1.5f / 2.75f;
    return 7.5625f * t * t + 0.75f;
  }
  if (t < 2.5f / 2.75f) {
    t -= 2.25f / 2.75f;
    return 7.5625f * t * t + 0.9375f;
  }
  t -= 2.625f / 2.75f;
  return 7.5625f * t * t + 0.984375f;
}

// The same curve turned about its middle: the small bounces come first, and 0 and 1 still map to
// themselves.
float bounceIn(float t) { return 1 - bounceOut(1 - t); }

namespace {
// Ends stay exact whatever the curve's rounding.
float pin(float t, float value) { return t <= 0 ? 0 : (t >= 1 ? 1 : value); }
}  // namespace

// The base is initialised before the member, so the duration is read before the pointer is moved
// from.
Ease::Ease(TweenPtr innerTween) : Tween(innerTween ? innerTween->getDuration() : 0), inner(std::move(innerTween)) {}
void Ease::startWithTarget(Node* node) {
  Tween::startWithTarget(node);
  // The inner tween needs its target and starting value even though its own step is never called
  // from here.
  if (inner) inner->startWithTarget(node);
}
void Ease::stop() {
  Tween::stop();
  if (inner) inner->stop();
}
void Ease::update(float t) {
  // Only update is passed on, so this object's clock alone sets the pace. An inner Ease applies
  // its own curve to the value it gets, so easings can be nested.
  if (inner) inner->update(pin(t, curve(t)));
}

TweenPtr EaseOut::create(TweenPtr inner, float rate) { return std::make_shared<EaseOut>(std::move(inner), rate); }
// With rate 2, t = 0.25 gives 0.5, ahead of linear. A rate of zero or less counts as 1, which also
// avoids dividing by zero.
float EaseOut::curve(float t) const { return std::pow(t, 1.0f / (rate > 0 ? rate : 1)); }

TweenPtr EaseIn::create(TweenPtr inner, float rate) { return std::make_shared<EaseIn>(std::move(inner), rate); }
float EaseIn::curve(float t) const { return std::pow(t, rate > 0 ? rate : 1); }

TweenPtr EaseBounceOut::create(TweenPtr inner) { return std::make_shared<EaseBounceOut>(std::move(inner)); }
float EaseBounceOut::curve(float t) const { return bounceOut(t); }

TweenPtr EaseBounceIn::create(TweenPtr inner) { return std::make_shared<EaseBounceIn>(std::move(inner)); }
float EaseBounceIn::curve(float t) const { return bounceIn(t); }

// Instant actions: done in the step that reaches them, passing the whole dt on.
ActionPtr CallFunc::create(std::function<void()> function) { return std::make_shared<CallFunc>(std::move(function)); }
double CallFunc::step(double dt) {
  if (done) return dt;
  // Set before the call, so a nested step cannot run the function twice and a restart from inside
  // it is not overwritten.
  done = true;
  if (call) {
    auto f = call;  // the call may stop this action and drop its function
    f();
  }
  return dt;
}

ActionPtr RemoveSelf::create() { return std::make_shared<RemoveSelf>(); }
double RemoveSelf::step(double dt) {
  if (done) return dt;
  done = true;
  // ActionManager::update holds the node while its actions run, so leaving the parent does not
  // destroy it in mid-walk.
  if (target) target->removeFromParent();
  return dt;
}

ActionPtr Show::create(bool visible) { return std::make_shared<Show>(visible); }
double Show::step(double dt) {
  if (done) return dt;
  done = true;
  if (target) target->setVisible(makeVisible);
  return dt;
}

// Sequence.
ActionPtr Sequence::create(std::vector<ActionPtr> actions) { return std::make_shared<Sequence>(std::move(actions)); }
Sequence::Sequence(std::vector<ActionPtr> list) {
  // Null entries are dropped here; the other methods rely on that and use the steps unchecked.
  for (auto& a : list)
    if (a) steps.push_back(std::move(a));
}
void Sequence::startWithTarget(Node* node) {
  Action::startWithTarget(node);
  current = 0;
  currentStarted = false;
}
// Runs as many children as the time allows. If a delay ends with 0.01 left, a CallFunc after it
// runs in the same frame and the 0.01 travels on. An empty sequence finishes at once and returns
// the whole dt.
double Sequence::step(double dt) {
  while (!done) {
    if (current >= steps.size()) {
      done = true;
      break;
    }
    auto action = steps[current];  // held: a step may stop this sequence
    // A child is started only when its turn comes, so it reads the node as the earlier children
    // left it.
    if (!currentStarted) {
      action->startWithTarget(target);
      currentStarted = true;
    }
    const double left = action->step(dt);
    // Tested before current moves on, so a sequence stopped by its own child advances no further.
    if (done) return 0;  // stopped from inside
    if (!action->isDone()) return 0;
    dt = left;
    ++current;
    currentStarted = false;
  }
  return dt;
}
double Sequence::getDuration() const {
  double total = 0;
  for (auto& a : steps) total += std::max(0.0, a->getDuration());
  return total;
}
void Sequence::stop() {
  Action::stop();
  // Children whose turn has not come were not started in this run, so there is nothing to stop in
  // them.
  if (current < steps.size() && currentStarted) steps[current]->stop();
}

// Spawn.
ActionPtr Spawn::create(std::vector<ActionPtr> actions) { return std::make_shared<Spawn>(std::move(actions)); }
Spawn::Spawn(std::vector<ActionPtr> list) {
  for (auto& a : list)
    if (a) parts.push_back(std::move(a));
}
void Spawn::startWithTarget(Node* node) {
  Action::startWithTarget(node);
  // All parts start together and so read the same state of the node.
  for (auto& a : parts) a->startWithTarget(node);
}
// Finished parts are skipped while the others go on. The group ends with its slowest part, hence
// the smallest leftover: parts ending in one frame with 0.03 and 0.01 left return 0.01.
double Spawn::step(double dt) {
  if (done) return dt;
  double leftover = dt;
  bool all = true;
  auto list = parts;
  for (auto& a : list) {
    if (a->isDone()) continue;
    const double left = a->step(dt);
    if (done) return 0;
    if (a->isDone())
      leftover = std::min(leftover, left);
    else
      all = false;
  }
  if (!all) return 0;
  done = true;
  return leftover;
}
double Spawn::getDuration() const {
  double longest = 0;
  for (auto& a : parts) longest = std::max(longest, a->getDuration());
  return longest;
}
void Spawn::stop() {
  Action::stop();
  for (auto& a : parts) a->stop();
}

// Repeat.
ActionPtr Repeat::create(ActionPtr inner, unsigned times) { return std::make_shared<Repeat>(std::move(inner), times); }
void Repeat::startWithTarget(Node* node) {
  Action::startWithTarget(node);
  completed = 0;
  if (inner && times > 0) inner->startWithTarget(node);
}
// Time left by one round goes into the next, so a short inner action may complete several rounds
// in one step. A CallFunc repeated five times uses no time and runs all five in the same frame.
double Repeat::step(double dt) {
  if (done) return dt;
  if (!inner || times == 0) {
    done = true;
    return dt;
  }
  auto action = inner;
  while (!done) {
    const double left = action->step(dt);
    if (done) return 0;
    if (!action->isDone()) return 0;
    ++completed;
    if (completed >= times) {
      done = true;
      return left;
    }
    action->startWithTarget(target);
    dt = left;
  }
  return dt;
}
double Repeat::getDuration() const { return inner ? inner->getDuration() * times : 0; }
void Repeat::stop() {
  Action::stop();
  if (inner) inner->stop();
}

// RepeatForever.
ActionPtr RepeatForever::create(ActionPtr inner) { return std::make_shared<RepeatForever>(std::move(inner)); }
void RepeatForever::startWithTarget(Node* node) {
  Action::startWithTarget(node);
  if (inner) inner->startWithTarget(node);
}
double RepeatForever::step(double dt) {
  if (done || !inner) return 0;
  auto action = inner;
  for (;;) {
    const double left = action->step(dt);
    if (done) return 0;
    if (!action->isDone()) return 0;
    // Restarted before the return below, so the next frame finds the inner action ready to step.
    action->startWithTarget(target);
    if (action->getDuration() <= 0 || left <= 0) return 0;  // no-duration inner: once per frame
    dt = left;
  }
}
void RepeatForever::stop() {
  Action::stop();
  if (inner) inner->stop();
}

// The manager.
void ActionManager::track(Node* node) { nodes.push_back(node->weak_from_this()); }

void ActionManager::update(double dt) {
  // Walking a copy lets actions track further nodes safely; those are first stepped in the next
  // update.
  snapshot = nodes;
  for (auto& weak : snapshot) {
    auto node = weak.lock();
    if (!node || node->isPaused()) continue;
    auto list = node->actionList();  // held: actions may stop or add others
    for (auto& action : list) {
      // Also skips an action that an earlier one in this walk has stopped.
      if (action->isDone()) continue;
      action->step(dt);
    }
    // Fetched again because the held copy does not show actions added or removed meanwhile.
    auto& live = node->actionList();
    live.erase(std::remove_if(live.begin(), live.end(), [](const ActionPtr& a) { return a->isDone(); }), live.end());
  }
  snapshot.clear();
  // Forget nodes that are gone or have nothing left to run.
  nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                             [](const std::weak_ptr<Node>& w) {
                               auto n = w.lock();
                               if (!n) return true;
                               if (n->actionList().empty()) {
                                 // The node is told that it leaves the list. A paused node that
                                 // still has actions stays tracked.
                                 n->untrackActions();
                                 return true;
                               }
                               return false;
                             }),
              nodes.end());
}

}  // namespace engine
