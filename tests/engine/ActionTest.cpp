/*
 * Drives the engine's actions on nodes of a live scene and checks where they end, when their
 * callbacks run and how they are stopped. A test attaches actions to a node, moves simulated time
 * on with backend.advance, then reads the node's state or what the callbacks recorded. Callbacks
 * capture the test's locals by reference, so these must outlive the last advance. Timing checks
 * allow one frame after the due time, because callbacks can run no finer than frame by frame.
 */
#include <functional>

#include "EngineFixture.h"
#include "engine/Action.h"

using namespace engine;

class ActionTest : public EngineTest {
 protected:
  // The scene holds the node as well, so its actions keep running after a test lets go of the
  // pointer.
  Node::Ptr node() {
    auto n = Node::create();
    scene->addChild(n);
    return n;
  }
};

TEST_F(ActionTest, EveryTweenEndsExactlyOnItsTarget) {
  struct Case {
    const char* name;
    std::function<ActionPtr()> make;
    std::function<void(Node&)> check;
  };
  // Neither number is exact in binary, so a tween that only interpolated up to its end could miss
  // by a rounding error; the exact comparison needs the last step to land on the target itself.
  const Vec2 to(317.3f, -41.7f);
  // Each case starts from (100, 100), so move by (10, -5) must end on (110, 95). Actions are made
  // by a function, fresh for the node that runs them.
  const std::vector<Case> cases = {
      {"move to", [&] { return MoveTo::create(0.3, to); }, [&](Node& n) { EXPECT_EQ(n.getPosition(), to); }},
      {"move by", [] { return MoveBy::create(0.3, {10, -5}); },
       [](Node& n) { EXPECT_EQ(n.getPosition(), Vec2(110, 95)); }},
      {"scale to", [] { return ScaleTo::create(0.25, 1.2f); },
       [](Node& n) { EXPECT_EQ(n.getScaleX(), 1.2f); EXPECT_EQ(n.getScaleY(), 1.2f); }},
      {"fade out", [] { return FadeOut::create(0.3); }, [](Node& n) { EXPECT_EQ(n.getOpacity(), 0); }},
      {"fade to", [] { return FadeTo::create(0.3, 100); }, [](Node& n) { EXPECT_EQ(n.getOpacity(), 100); }},
      {"fade in", [] { return Sequence::create({FadeOut::create(0.1), FadeIn::create(0.25)}); },
       [](Node& n) { EXPECT_EQ(n.getOpacity(), 255); }},
      {"ease out rate 100", [&] { return EaseOut::create(MoveTo::create(0.3, to), 100); },
       [&](Node& n) { EXPECT_EQ(n.getPosition(), to); }},
      {"bounce out", [&] { return EaseBounceOut::create(MoveTo::create(0.35, to)); },
       [&](Node& n) { EXPECT_EQ(n.getPosition(), to); }},
      {"bounce in", [] { return EaseBounceIn::create(ScaleTo::create(0.3, 0.1f)); },
       [](Node& n) { EXPECT_EQ(n.getScaleX(), 0.1f); }},
      {"bounce out fade", [] { return EaseBounceOut::create(FadeOut::create(0.3)); },
       [](Node& n) { EXPECT_EQ(n.getOpacity(), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = node();
    n->setPosition(100, 100);
    n->runAction(c.make());
    // The longest cases take exactly 0.35 s (the bounce out, and the fade in with 0.1 + 0.25), so
    // at this point all of them must be over and off their node.
    backend.advance(0.35);
    c.check(*n);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
  }
}

TEST_F(ActionTest, TweensMoveAlongTheWayAndEasingsBendTheCurve) {
  auto linear = node(), eased = node();
  linear->runAction(MoveTo::create(1.0, {100, 0}));
  eased->runAction(EaseOut::create(MoveTo::create(1.0, {100, 0}), 100));
  backend.advance(0.5);
  EXPECT_NEAR(linear->getPositionX(), 50, 0.01);
  EXPECT_GT(eased->getPositionX(), 99);  // rate 100 is nearly there at once
  EXPECT_LT(eased->getPositionX(), 100);
  EXPECT_EQ(bounceOut(0), 0);
  EXPECT_EQ(bounceOut(1), 1);
  EXPECT_EQ(bounceIn(0), 0);
  EXPECT_EQ(bounceIn(1), 1);
}

TEST_F(ActionTest, SequenceCompletionsRunInOrderWithinOneFrameOfTheirTime) {
  auto n = node();
  std::vector<std::pair<char, double>> calls;
  auto at = [&](char c) { return CallFunc::create([&, c] { calls.push_back({c, Director::shared().getTotalTime()}); }); };
  n->runAction(Sequence::create({DelayTime::create(0.1), at('a'), at('b'), DelayTime::create(0.2), at('c'),
                                 MoveTo::create(0.3, {5, 5}), at('d')}));
  backend.advance(1.0);
  ASSERT_EQ(calls.size(), 4u);
  // Delays and tweens add up: 0.1, then 0.1 + 0.2 = 0.3, then 0.3 + 0.3 = 0.6. The callbacks take
  // no time, so a and b share one due time. The times are absolute, so the clock has to stand at
  // zero when the sequence starts.
  const double due[] = {0.1, 0.1, 0.3, 0.6};
  const char order[] = {'a', 'b', 'c', 'd'};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].first, order[i]);
    EXPECT_GE(calls[i].second, due[i] - 1e-9);
    EXPECT_LT(calls[i].second, due[i] + HeadlessBackend::frameTime + 1e-9);
  }
}

TEST_F(ActionTest, TimeOverTheEndOfOneStepGoesToTheNextSoLongChainsKeepTime) {
  // Ten steps of 0.105 s never land on a frame: without the carry-over each would lose part
  // of a frame and the chain would end a whole 0.1 s late.
  auto n = Node::create();
  scene->addChild(n);
  std::vector<ActionPtr> steps;
  for (int i = 0; i < 10; ++i) steps.push_back(DelayTime::create(0.105));
  double doneAt = -1;
  steps.push_back(CallFunc::create([&] { doneAt = Director::shared().getTotalTime(); }));
  n->runAction(Sequence::create(steps));
  backend.advance(1.5);
  EXPECT_GE(doneAt, 1.05 - 1e-9);
  // One frame is allowed for the whole chain of 10 x 0.105 = 1.05 s, not one per step.
  EXPECT_LT(doneAt, 1.05 + HeadlessBackend::frameTime);
}

TEST_F(ActionTest, TogetherEndsWithItsLongestPartAndRepeatsCountExactly) {
  auto n = node();
  double doneAt = -1;
  n->runAction(Sequence::create({Spawn::create({MoveTo::create(0.3, {50, 0}), ScaleTo::create(0.5, 2)}),
                                 CallFunc::create([&] { doneAt = Director::shared().getTotalTime(); })}));
  int repeated = 0, forever = 0;
  auto counter = node();
  counter->runAction(Repeat::create(Sequence::create({DelayTime::create(0.1), CallFunc::create([&] { ++repeated; })}), 3));
  auto looper = node();
  // The fourth round of 0.25 s ends right at 1.0 s, so the count of 4 leaves no room for lost
  // time. The returned raw pointer is the handle for stopAction below.
  Action* loop = looper->runAction(RepeatForever::create(Sequence::create({DelayTime::create(0.25), CallFunc::create([&] { ++forever; })})));
  backend.advance(1.0);
  EXPECT_EQ(n->getPosition(), Vec2(50, 0));
  EXPECT_EQ(n->getScale(), 2);
  EXPECT_NEAR(doneAt, 0.5, HeadlessBackend::frameTime + 1e-9);
  EXPECT_EQ(repeated, 3);
  EXPECT_EQ(counter->getNumberOfRunningActions(), 0u);
  EXPECT_EQ(forever, 4);
  looper->stopAction(loop);
  backend.advance(1.0);
  EXPECT_EQ(forever, 4);
}

TEST_F(ActionTest, TagsFindAndStopOnlyTheirActions) {
  auto n = node();
  auto timer = RepeatForever::create(DelayTime::create(1));
  timer->setTag(100);
  auto move = MoveTo::create(1, {100, 0});
  move->setTag(1);
  n->runAction(timer);
  n->runAction(move);
  EXPECT_EQ(n->getActionByTag(100), timer.get());
  EXPECT_EQ(n->getActionByTag(7), nullptr);
  n->stopActionByTag(100);
  EXPECT_EQ(n->getActionByTag(100), nullptr);
  EXPECT_NE(n->getActionByTag(1), nullptr);
  backend.advance(0.5);
  EXPECT_GT(n->getPositionX(), 0);  // the other one still runs
  n->stopAllActions();
  const float x = n->getPositionX();
  backend.advance(0.5);
  EXPECT_EQ(n->getPositionX(), x);
  EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, RemoveSelfEndsTheSequenceAndTheNodeLivesToTheEndOfTheFrame) {
  auto n = node();
  std::weak_ptr<Node> weak = n;
  bool after = false;
  bool aliveInCall = false;
  n->runAction(Sequence::create({FadeOut::create(0.1), RemoveSelf::create(), CallFunc::create([&] { after = true; })}));
  auto watcher = node();
  // Due at the same 0.1 s as the end of the fade, so it looks at the node in the frame that
  // removes it.
  watcher->runAction(Sequence::create({DelayTime::create(0.1), CallFunc::create([&] { aliveInCall = !weak.expired(); })}));
  n.reset();
  backend.advance(0.2);
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(after);  // removing a node stops its actions, the running one included
  EXPECT_TRUE(aliveInCall);
  EXPECT_EQ(scene->getChildrenCount(), 1u);
}

TEST_F(ActionTest, APausedNodeRunsNoActionsUntilResumed) {
  auto n = node();
  n->runAction(MoveTo::create(0.5, {100, 0}));
  n->pause();
  // Twice the tween's length passes while paused. None of it may count, since the move still needs
  // its full 0.5 s after resume.
  backend.advance(1.0);
  EXPECT_EQ(n->getPositionX(), 0);
  n->resume();
  backend.advance(0.5);
  EXPECT_EQ(n->getPositionX(), 100);
}

// A screen that starts its animations while it is being built, before anything owns it.
class SelfStartingNode : public Node {
 public:
  SelfStartingNode() {
    // No shared pointer owns the object while its constructor runs, so the engine cannot take one
    // to it here and has to start both once it is owned.
    runAction(MoveTo::create(0.5, {100, 0}));
    scheduleOnce([this](float) { ++ticks; }, 0.25f, "tick");
  }
  int ticks = 0;
};

TEST_F(ActionTest, ActionsAndSchedulesStartedInAConstructorRunOnceTheNodeIsOwned) {
  auto n = std::make_shared<SelfStartingNode>();
  scene->addChild(n);
  backend.advance(0.5);
  EXPECT_EQ(n->getPositionX(), 100);
  EXPECT_EQ(n->ticks, 1);
  // And the node keeps taking actions afterwards.
  n->runAction(MoveBy::create(0.5, {0, 40}));
  n->scheduleOnce([&](float) { n->ticks += 10; }, 0.1f, "later");
  backend.advance(0.5);
  EXPECT_EQ(n->getPositionY(), 40);
  EXPECT_EQ(n->ticks, 11);
}
