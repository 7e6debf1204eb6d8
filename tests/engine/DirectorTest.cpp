#include "EngineFixture.h"
#include "engine/Action.h"
#include "engine/BakedLayer.h"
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

// A fade darkens the scene going as a black veil of growing opacity would, changes made to it
// meanwhile included, and draws the scene coming once, unseen, before it shows: its picture is
// baked in the first half, not in the frame where it appears.
TEST_F(DirectorTest, AFadeDarkensTheSceneGoingAndHasTheSceneComingReadyBeforeItShows) {
  auto& d = Director::shared();
  auto going = LayerColor::create({200, 0, 0, 255}, {1080, 1920});
  scene->addChild(going);
  backend.drawFrame();
  auto coming = named("coming");
  auto picture = BakedLayer::create(BakedLayer::Backing::Opaque);
  picture->addChild(LayerColor::create({0, 0, 200, 255}, {1080, 1920}));
  coming->addChild(picture);
  d.replaceScene(coming, 0.4f);
  backend.stepFrames(1);  // the fade starts as this frame ends
  ASSERT_TRUE(d.isInTransition());
  int last = 256;
  for (int frame = 1; frame <= 6; ++frame) {
    backend.stepFrames(1);
    const int red = backend.pixelAt(54, 96).r;
    // After `frame` steps of 1/60 s the veil is frame / 12 of the way to black.
    const int veiled = 200 * (255 - int(std::uint8_t(double(frame) / 12 * 255))) / 255;
    EXPECT_NEAR(red, veiled, 2) << "frame " << frame;
    EXPECT_LT(red, last) << "frame " << frame;
    last = red;
  }
  EXPECT_EQ(running(), "");
  EXPECT_EQ(picture->getBakeCount(), 1u) << "the scene coming is drawn before it shows";
  going->setColor({0, 200, 0});
  // The frames after the change darken the changed scene on, not what the output showed.
  for (int frame = 7; frame <= 9; ++frame) {
    backend.stepFrames(1);
    const auto changed = backend.pixelAt(54, 96);
    EXPECT_EQ(changed.r, 0) << "frame " << frame;
    EXPECT_NEAR(changed.g, 200 * (255 - int(std::uint8_t(double(frame) / 12 * 255))) / 255, 2) << "frame " << frame;
  }
  backend.stepFrames(4);
  ASSERT_EQ(running(), "coming");
  EXPECT_GT(backend.pixelAt(54, 96).b, 0);
  EXPECT_EQ(picture->getBakeCount(), 1u);
  backend.advance(0.3);
  EXPECT_FALSE(d.isInTransition());
  EXPECT_EQ(backend.pixelAt(54, 96).b, 200);
}

// The frame that starts a fade also built the scene coming in: it draws none of that scene.
// The frames after it, which only darken the scene going, draw one of its pictures each, then
// the rest of it, so no frame of the fade does the new scene's work at once.
TEST_F(DirectorTest, AFadeDrawsTheSceneComingOnePictureAFrameAfterTheFrameThatStartsIt) {
  auto& d = Director::shared();
  scene->addChild(LayerColor::create({200, 0, 0, 255}, {1080, 1920}));
  backend.drawFrame();
  auto coming = named("coming");
  std::vector<BakedLayer*> pictures;
  for (int i = 0; i < 3; ++i) {
    auto picture = BakedLayer::create(BakedLayer::Backing::Opaque);
    picture->setPosition(0, float(600 * i));
    picture->addChild(LayerColor::create({0, 0, std::uint8_t(100 + 50 * i), 255}, {1080, 500}));
    pictures.push_back(picture.get());
    coming->addChild(picture);
  }
  auto hidden = BakedLayer::create(BakedLayer::Backing::Opaque);
  hidden->addChild(LayerColor::create({0, 200, 0, 255}, {100, 100}));
  hidden->setVisible(false);
  coming->addChild(hidden);
  const auto bakes = [&] {
    std::vector<std::uint64_t> counts;
    for (BakedLayer* picture : pictures) counts.push_back(picture->getBakeCount());
    return counts;
  };
  const auto frame = [&] {
    backend.stepFrames(1);
    backend.drawFrame();
  };
  d.replaceScene(coming, 0.4f);
  frame();  // the fade starts as this frame's update ends
  ASSERT_TRUE(d.isInTransition());
  EXPECT_EQ(bakes(), (std::vector<std::uint64_t>{0, 0, 0})) << "the fade's first frame";
  frame();
  EXPECT_EQ(bakes(), (std::vector<std::uint64_t>{1, 0, 0})) << "the second";
  frame();
  EXPECT_EQ(bakes(), (std::vector<std::uint64_t>{1, 1, 0})) << "the third";
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(bakes(), (std::vector<std::uint64_t>{1, 1, 1})) << "the sixth";
  EXPECT_EQ(hidden->getBakeCount(), 0u) << "a hidden picture is not drawn";
  EXPECT_EQ(running(), "");
  backend.advance(0.4);
  ASSERT_FALSE(d.isInTransition());
  EXPECT_EQ(bakes(), (std::vector<std::uint64_t>{1, 1, 1})) << "drawn again once shown";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(backend.pixelAtDesign({540, 250.0f + 600 * float(i)}).b, 100 + 50 * i) << "picture " << i;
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

// A frame drawn in parts leaves out what showed away from its parts, as it was. What a node
// holds shows only through it: a panel fading in from nothing has children that showed nowhere
// until now, and each of its frames must still be the frame drawn whole. A square far from the
// panel is left as it was.
TEST_F(DirectorTest, WhatFadesInFromNothingIsDrawnInPartsAsInTheWholeFrame) {
  scene->addChild(LayerColor::create({40, 60, 80, 255}, {1080, 1920}));
  auto away = LayerColor::create({200, 200, 40, 255}, {200, 200});
  away->setPosition(50, 1600);
  scene->addChild(away);
  auto panel = Node::create();
  panel->setPosition(400, 400);
  panel->setOpacity(0);
  auto inside = LayerColor::create({220, 30, 30, 255}, {300, 300});
  panel->addChild(inside);
  scene->addChild(panel);
  backend.drawFrame();
  const auto before = Director::shared().getRedrawCounts();
  for (int step = 1; step <= 5; ++step) {
    panel->setOpacity(std::uint8_t(step * 51));
    const std::vector<std::uint32_t> inParts = backend.readFrame();
    markDirty();
    const std::vector<std::uint32_t> whole = backend.readFrame();
    ASSERT_EQ(inParts.size(), whole.size());
    long differ = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) differ += inParts[i] != whole[i];
    EXPECT_EQ(differ, 0) << "opacity " << step * 51;
  }
  const auto after = Director::shared().getRedrawCounts();
  // Five frames in parts and five whole ones to compare with.
  EXPECT_EQ(after.frames - before.frames - (after.whole - before.whole), 5u);
}
