#include "EngineFixture.h"
#include "engine/Scheduler.h"

using namespace engine;

class SchedulerTest : public EngineTest {};

TEST_F(SchedulerTest, RepeatCountIsOneRunPlusThatManyRepeatsAfterTheFirstDelay) {
  struct Case {
    float interval;
    unsigned repeat;
    float delay;
    int expectedRuns;
    double firstAt;
  };
  const Case cases[] = {
      {0.5f, 5, 0.0f, 6, 0.5},  // "repeat 5": six runs in all
      {0.5f, 0, 0.0f, 1, 0.5},
      {0.5f, 2, 1.0f, 3, 1.0},  // first after the delay, then every interval
      {0.0f, 0, 0.25f, 1, 0.25},  // once after a delay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "interval " << c.interval << " repeat " << c.repeat << " delay " << c.delay);
    // Recorded times are absolute, so they can match firstAt only if each case starts on a fresh
    // clock.
    Director::shared().reset();
    auto n = Node::create();
    Director::shared().runWithScene(Scene::create());
    Director::shared().getRunningScene()->addChild(n);
    std::vector<double> times;
    n->schedule([&](float) { times.push_back(Director::shared().getTotalTime()); }, c.interval, c.repeat, c.delay, "k");
    // Far beyond the longest case, which ends at 0.5 + 5 * 0.5 = 3 seconds, so a surplus run would
    // be counted.
    backend.advance(10);
    ASSERT_EQ(int(times.size()), c.expectedRuns);
    // Callbacks run on frames, so a due time between two frames may be met up to one frame off.
    EXPECT_NEAR(times[0], c.firstAt, HeadlessBackend::frameTime + 1e-9);
    for (std::size_t i = 1; i < times.size(); ++i)
      EXPECT_NEAR(times[i] - times[i - 1], c.interval, HeadlessBackend::frameTime + 1e-9);
    EXPECT_FALSE(n->isScheduled("k"));
  }
}

TEST_F(SchedulerTest, KeysAreReplacedAndUnscheduledEvenFromInsideTheirCallback) {
  auto n = Node::create();
  scene->addChild(n);
  int a = 0, b = 0, every = 0;
  n->schedule([&](float) { ++a; }, 0.1f, "tick");
  n->schedule([&](float) { ++b; }, 0.1f, "tick");  // same key: replaces the first
  n->schedule([&](float) {
    // Removes the entry while its own callback is still executing; the count stays at 3 although
    // many more frames follow.
    if (++every == 3) n->unschedule("frame");
  }, "frame");
  backend.advance(0.5);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(every, 3);
  n->unscheduleAllCallbacks();
  backend.advance(0.5);
  EXPECT_EQ(b, 5);
}

TEST_F(SchedulerTest, PausedNodesRunNoCallbacksAndRemovedNodesNeverAgain) {
  auto n = Node::create();
  scene->addChild(n);
  int runs = 0;
  n->schedule([&](float) { ++runs; }, 0.1f, "tick");
  n->pause();
  backend.advance(1);
  EXPECT_EQ(runs, 0);
  n->resume();
  // Three intervals of 0.1 fit in here; the second spent paused is not made up afterwards.
  backend.advance(0.3);
  EXPECT_EQ(runs, 3);
  n->removeFromParent();
  backend.advance(1);
  EXPECT_EQ(runs, 3);
}

// A resting loop sleeps until the next callback falls due; callbacks a few milliseconds apart
// (the hint's pulse and the board's wait for a touch) are waited for together, so one wake
// runs them all. One further off is not waited for.
TEST_F(SchedulerTest, CallbacksDueAFewMillisecondsApartAreWaitedForTogether) {
  Director::shared().runWithScene(Scene::create());
  backend.stepFrames(1);
  ASSERT_TRUE(Director::shared().isIdle());
  Scene* scene = Director::shared().getRunningScene();
  auto first = Node::create(), soonAfter = Node::create(), later = Node::create();
  for (auto* node : {&first, &soonAfter, &later}) scene->addChild(*node);
  first->scheduleOnce([](float) {}, 0.100f, "k");
  soonAfter->scheduleOnce([](float) {}, 0.103f, "k");
  later->scheduleOnce([](float) {}, 0.200f, "k");
  EXPECT_NEAR(Scheduler::shared().secondsUntilDue(), 0.100, 1e-6);
  EXPECT_NEAR(Director::shared().secondsUntilWork(), 0.103, 1e-6);
  later->unschedule("k");
  soonAfter->unschedule("k");
  EXPECT_NEAR(Director::shared().secondsUntilWork(), 0.100, 1e-6);
}
