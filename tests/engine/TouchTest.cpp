/*
 * Sends synthetic touches through the headless backend and checks which nodes hear them, in what
 * order and how each touch ends. A touch keeps its id from press to release or cancel, and the
 * listeners append what they receive to vectors that the tests compare whole. Buttons come from
 * one shared helper, so most positions are relative to its centre at (540, 960). The last test
 * combines a button with a scrolling parent, where both compete for the same drag.
 */
#include "EngineFixture.h"
#include "engine/Button.h"
#include "engine/ScrollView.h"
#include "engine/Touch.h"

using namespace engine;

class TouchTest : public EngineTest {
 protected:
  // A 200x100 button centred at (540, 960), recording its events.
  Button::Ptr button(std::vector<TouchEventType>& events, Node* parent = nullptr) {
    auto b = Button::create("");
    b->setContentSize({200, 100});
    b->setPosition(540, 960);
    // The listener holds a reference to the caller's vector, so no touch may reach the button once
    // that vector is gone.
    b->addTouchEventListener([&events](Node*, TouchEventType t) { events.push_back(t); });
    (parent ? parent : scene.get())->addChild(b);
    return b;
  }
  using E = TouchEventType;
};

TEST_F(TouchTest, ButtonEventsEndOnlyWhenTheTouchIsLiftedOnTheButton) {
  std::vector<E> events;
  auto b = button(events);
  backend.touchDown(1, {540, 960});
  EXPECT_TRUE(b->isHighlighted());
  // The button covers x 440 to 640 and y 910 to 1010, so this move stays on it, while (900, 100)
  // below is off it.
  backend.touchMove(1, {560, 970});
  backend.touchUp(1, {560, 970});
  EXPECT_EQ(events, (std::vector<E>{E::BEGAN, E::MOVED, E::ENDED}));

  events.clear();
  backend.touchDown(2, {540, 960});
  backend.touchMove(2, {900, 100});
  EXPECT_FALSE(b->isHighlighted());
  backend.touchUp(2, {900, 100});  // lifted elsewhere: cancelled, not ended
  EXPECT_EQ(events, (std::vector<E>{E::BEGAN, E::MOVED, E::CANCELED}));

  events.clear();
  backend.touchDown(3, {540, 960});
  backend.touchCancel(3, {540, 960});
  EXPECT_EQ(events, (std::vector<E>{E::BEGAN, E::CANCELED}));

  events.clear();
  backend.touchDown(4, {100, 100});  // off the button
  // The press decides who owns a touch: one that began elsewhere gives the button nothing, even
  // when lifted over it.
  backend.touchUp(4, {540, 960});
  EXPECT_TRUE(events.empty());
}

TEST_F(TouchTest, DisabledInvisibleAndPausedButtonsGetNothing) {
  std::vector<E> events;
  auto b = button(events);
  // Each state is undone before the next is tried, so every tap is blocked by one cause alone. The
  // final tap shows that the button still works.
  b->setEnabled(false);
  backend.tap({540, 960});
  b->setEnabled(true);
  b->setVisible(false);
  backend.tap({540, 960});
  b->setVisible(true);
  b->pause();
  backend.tap({540, 960});
  EXPECT_TRUE(events.empty());
  b->resume();
  backend.tap({540, 960});
  EXPECT_EQ(events, (std::vector<E>{E::BEGAN, E::ENDED}));
}

TEST_F(TouchTest, TheFrontButtonSwallowsUnlessToldNotTo) {
  std::vector<E> back, front;
  auto behind = button(back);
  auto above = button(front);  // later arrival, same z: drawn above, asked first
  int layerTouches = 0;
  auto layer = Layer::create();
  auto all = TouchListenerAllAtOnce::create();
  all->onTouchesBegan = [&](const std::vector<Touch*>& t) { layerTouches += int(t.size()); };
  layer->addTouchListener(all);
  // A z of -1 puts the layer behind both buttons, so its listener is asked last and counts only
  // touches that neither button swallowed.
  scene->addChild(layer, -1);
  backend.tap({540, 960});
  // One tap makes two events, BEGAN and ENDED.
  EXPECT_EQ(front.size(), 2u);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(layerTouches, 0);

  above->setSwallowTouches(false);
  backend.tap({540, 960});
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(layerTouches, 0);  // the button behind still swallows

  // Z order outranks order of arrival. Both buttons swallow again, so whichever is asked first is
  // the only one to record the tap.
  behind->setLocalZOrder(5);  // now in front
  above->setSwallowTouches(true);
  front.clear();
  back.clear();
  backend.tap({540, 960});
  EXPECT_EQ(back.size(), 2u);
  EXPECT_TRUE(front.empty());
}

TEST_F(TouchTest, MultiTouchListenerSeesEveryPhaseAndGoesWithItsNode) {
  auto layer = Layer::create();
  std::vector<std::string> seen;
  auto all = TouchListenerAllAtOnce::create();
  auto record = [&](const char* phase) {
    return [&seen, phase](const std::vector<Touch*>& t) {
      // Each entry is the phase letter and the touch's id, so "e2" is the release of touch 2 while
      // touch 1 is still down.
      seen.push_back(std::string(phase) + std::to_string(t.front()->getId()));
    };
  };
  all->onTouchesBegan = record("b");
  all->onTouchesMoved = record("m");
  all->onTouchesEnded = record("e");
  all->onTouchesCancelled = record("c");
  layer->addTouchListener(all);
  scene->addChild(layer);
  backend.touchDown(1, {10, 10});
  backend.touchDown(2, {20, 20});
  backend.touchMove(1, {15, 15});
  backend.touchUp(2, {20, 20});
  backend.touchCancel(1, {15, 15});
  EXPECT_EQ(seen, (std::vector<std::string>{"b1", "b2", "m1", "e2", "c1"}));

  seen.clear();
  layer->pause();
  backend.tap({10, 10});
  EXPECT_TRUE(seen.empty());
  layer->resume();
  // The layer is removed between this press and its release, so the release must find no listener
  // left to call.
  backend.touchDown(3, {10, 10});
  layer->removeFromParent();
  layer.reset();
  backend.stepFrames(1);  // the layer is gone now
  backend.touchUp(3, {10, 10});
  EXPECT_EQ(seen, (std::vector<std::string>{"b3"}));
}

TEST_F(TouchTest, ScrollViewFollowsADragWithinItsLimitsAndScrollsToTheBottom) {
  auto view = ScrollView::create();
  view->setContentSize({1080, 1000});
  // The inner container is 2000 taller than the window, so its y runs from 1000 - 3000 = -2000
  // (top shown) to 0 (bottom shown). A child at inner height h appears at 400 + y + h in the
  // scene.
  view->setInnerContainerSize({1080, 3000});
  view->setPosition(0, 400);
  scene->addChild(view);
  std::vector<E> events;
  auto b = button(events, view.get());
  b->setPosition(540, 2500);  // above the view's window until scrolled
  // The child list shows what was added to the view, not the container that moves it.
  EXPECT_EQ(view->getChildren().size(), 1u);
  EXPECT_EQ(view->getChildren().front().get(), b.get());

  view->jumpToTop();
  EXPECT_EQ(view->getInnerContainerPosition().y, -2000);
  view->jumpToBottom();
  EXPECT_EQ(view->getInnerContainerPosition().y, 0);

  backend.touchDown(1, {540, 900});
  backend.touchMove(1, {540, 600});  // drag down 300: shows higher content
  backend.touchUp(1, {540, 600});
  EXPECT_EQ(view->getInnerContainerPosition().y, -300);
  backend.touchDown(1, {540, 600});
  // Unlimited, this would give -300 + 700 = 400.
  backend.touchMove(1, {540, 1300});  // past the bottom: held at the limit
  backend.touchUp(1, {540, 1300});
  EXPECT_EQ(view->getInnerContainerPosition().y, 0);

  view->scrollToTop(0.5f);
  backend.advance(0.5);
  EXPECT_EQ(view->getInnerContainerPosition().y, -2000);
  backend.tap({540, 2500 - 2000 + 400});  // the button has come into the window
  EXPECT_EQ(events, (std::vector<E>{E::BEGAN, E::ENDED}));

  events.clear();
  // The view takes the touch over on the first move, so the button is cancelled without a MOVED.
  // Both moves count in full: -2000 + 100 + 200 = -1700.
  backend.touchDown(1, {540, 900});  // a drag that starts on the button moves the map
  backend.touchMove(1, {540, 1000});
  backend.touchMove(1, {540, 1200});
  backend.touchUp(1, {540, 1200});
  EXPECT_EQ(events, (std::vector<E>{E::BEGAN, E::CANCELED}));
  EXPECT_EQ(view->getInnerContainerPosition().y, -1700);
  view->jumpToTop();

  events.clear();
  view->pause();
  b->pause();
  backend.touchDown(1, {540, 900});
  backend.touchMove(1, {540, 600});
  backend.touchUp(1, {540, 600});
  EXPECT_EQ(view->getInnerContainerPosition().y, -2000);  // paused: no scrolling
  EXPECT_TRUE(events.empty());
}
