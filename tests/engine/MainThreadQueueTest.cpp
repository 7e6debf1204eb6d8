/*
 * Posts closures to the shared main-thread queue and checks when they run: during a stepped frame,
 * not at the time of posting, and in the order each thread posted them. Work posted while a frame
 * runs is left for the next one. The queue outlives a single test, so the fixture resets it each
 * time.
 */
#include <atomic>
#include <thread>

#include "EngineFixture.h"
#include "engine/MainThreadQueue.h"

using namespace engine;

class MainThreadQueueTest : public EngineTest {
 protected:
  // The waker and the queued closures hold references to a test's locals, so both are dropped
  // before another test can run them.
  void TearDown() override {
    MainThreadQueue::shared().setWaker(nullptr);
    MainThreadQueue::shared().clear();
    EngineTest::TearDown();
  }
};

TEST_F(MainThreadQueueTest, WorkFromOtherThreadsRunsOnTheMainThreadDuringAFrameInOrder) {
  std::atomic<int> wakes{0};
  MainThreadQueue::shared().setWaker([&] { ++wakes; });
  const auto mainThread = std::this_thread::get_id();
  const int posters = 4, each = 250;
  std::vector<std::vector<int>> seen(posters);  // touched only on the main thread
  bool onMain = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < posters; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        MainThreadQueue::shared().post([&, t, i] {
          onMain = onMain && std::this_thread::get_id() == mainThread;
          seen[t].push_back(i);
        });
      }
    });
  }
  // Joining first means all 4 * 250 = 1000 posts are queued before the counts are read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wakes, posters * each);  // every post wakes a loop at rest
  EXPECT_TRUE(seen[0].empty());      // nothing before a frame
  EXPECT_TRUE(MainThreadQueue::shared().hasWork());
  EXPECT_FALSE(Director::shared().isIdle());

  backend.stepFrames(1);
  EXPECT_TRUE(onMain);
  for (int t = 0; t < posters; ++t) {
    ASSERT_EQ(seen[t].size(), std::size_t(each));
    // Order is checked per posting thread; how the four threads interleave is left open.
    for (int i = 0; i < each; ++i) EXPECT_EQ(seen[t][i], i);
  }
  EXPECT_FALSE(MainThreadQueue::shared().hasWork());
}

TEST_F(MainThreadQueueTest, WorkPostedByWorkWaitsForTheNextFrame) {
  int ran = 0;
  // Work that always posts more must not keep a frame from ending.
  std::function<void()> again = [&] {
    ++ran;
    MainThreadQueue::shared().post(again);
  };
  MainThreadQueue::shared().post(again);
  backend.stepFrames(3);
  EXPECT_EQ(ran, 3);
  // Each frame ran one closure and queued its successor, so a fourth is waiting here; without the
  // clear, the next frame would raise ran to 4.
  MainThreadQueue::shared().clear();
  backend.stepFrames(1);
  EXPECT_EQ(ran, 3);
}
