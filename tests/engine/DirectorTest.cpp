/*
 * Checks when the Director really changes scenes, and what keeps running meanwhile. Replace, push
 * and pop are only requests, carried out when a frame ends, so each test steps or advances the
 * backend before it looks at the running scene. The remaining tests cover fades, a scene replaced
 * from its own action, and a stopped loop.
 */
#include "EngineFixture.h"
#include "engine/Action.h"
#include "engine/Button.h"

using namespace engine;

class DirectorTest : public EngineTest {
 protected:
  std::shared_ptr<Scene> named(const std::string& name) {
    auto s = Scene::create();
    s->setName(name);
    return s;
  }
  std::string running() const {
    auto* s = Director::shared().getRunningScene();
    return s ? s->getName() : "";
  }
};

TEST_F(DirectorTest, ReplacePushAndPopChangeTheRunningSceneAtTheEndOfTheFrame) {
  auto& d = Director::shared();
  d.replaceScene(named("menu"));
  EXPECT_EQ(running(), "");  // not before the frame ends
  backend.stepFrames(1);
  EXPECT_EQ(running(), "menu");
  // Replacing swaps the top scene, so the count stays at one; only the push below raises it to
  // two.
  EXPECT_EQ(d.getSceneCount(), 1u);
  d.pushScene(named("settings"));
  backend.stepFrames(1);
  EXPECT_EQ(running(), "settings");
  EXPECT_EQ(d.getSceneCount(), 2u);
  d.popScene();
  backend.stepFrames(1);
  EXPECT_EQ(running(), "menu");
  d.popScene();  // nothing below: refused, logged
  backend.stepFrames(1);
  EXPECT_EQ(running(), "menu");
  EXPECT_TRUE(logged("pop with no scene below"));
}

TEST_F(DirectorTest, AFadeSwapsScenesHalfWayAndIgnoresTouchesWhileItRuns) {
  auto& d = Director::shared();
  auto next = named("map");
  auto button = Button::create("");
  button->setContentSize({1080, 1920});
  button->setPosition(540, 960);
  int began = 0;
  button->addTouchEventListener([&](Node*, TouchEventType t) { began += t == TouchEventType::BEGAN; });
  next->addChild(button);
  d.replaceScene(next, 0.3f);
  backend.stepFrames(1);
  EXPECT_TRUE(d.isInTransition());
  EXPECT_EQ(running(), "");
  // Half of the 0.3 second fade, the point where the new scene takes over. The further 0.2 brings
  // the total to 0.35, past the end, and touches count again.
  backend.advance(0.15);
  EXPECT_EQ(running(), "map");
  backend.tap({540, 960});
  EXPECT_EQ(began, 0);
  backend.advance(0.2);
  EXPECT_FALSE(d.isInTransition());
  backend.tap({540, 960});
  EXPECT_EQ(began, 1);
}

TEST_F(DirectorTest, ASceneReplacedInsideItsOwnCallbackLivesUntilTheCallbackReturns) {
  auto& d = Director::shared();
  auto first = named("first");
  auto child = Node::create();
  first->addChild(child);
  d.replaceScene(first);
  backend.stepFrames(1);
  std::weak_ptr<Scene> weak = first;
  first.reset();
  bool usedAfterReplace = false;
  // The child is captured as a raw pointer. A shared_ptr would keep it alive by itself and prove
  // nothing about the scene's lifetime.
  child->runAction(Sequence::create({DelayTime::create(0.1), CallFunc::create([&, raw = child.get()] {
                                       Director::shared().replaceScene(Scene::create());
                                       Director::shared().replaceScene(Scene::create());  // twice, still safe
                                       raw->setPosition(5, 5);  // still ours to touch
                                       usedAfterReplace = raw->getParent() != nullptr;
                                     })}));
  child.reset();
  // Runs past the 0.1 second delay and the end of that frame, after which nothing may hold the old
  // scene any more.
  backend.advance(0.2);
  EXPECT_TRUE(usedAfterReplace);
  EXPECT_TRUE(weak.expired());
}

TEST_F(DirectorTest, AStoppedLoopRunsNothingUntilStartedAgain) {
  auto& d = Director::shared();
  auto n = Node::create();
  scene->addChild(n);
  n->runAction(MoveBy::create(1, {60, 0}));
  d.stopAnimation();
  backend.advance(1);
  EXPECT_EQ(n->getPositionX(), 0);
  d.startAnimation();
  // Time spent stopped is not made up: half a second of the one second move gives 30 of 60, where
  // catching up would give the full 60.
  backend.advance(0.5);
  EXPECT_NEAR(n->getPositionX(), 30, 0.01);
}
