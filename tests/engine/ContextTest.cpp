// The process context: one reset leaves the engine as a fresh process would find it.

#include "EngineFixture.h"
#include "engine/Action.h"
#include "engine/Context.h"
#include "engine/Dialog.h"
#include "engine/EventDispatcher.h"
#include "engine/Random.h"
#include "engine/Scheduler.h"
#include "engine/Texture.h"

using namespace engine;

TEST_F(EngineTest, OneResetDropsScenesActionsSchedulesDialogsListenersAndDraws) {
  struct Probe : Node {
    // Counts releases through a pointer to the test's own variable, which must be set before the
    // probe can die.
    ~Probe() override { ++*gone; }
    int* gone = nullptr;
  };
  int gone = 0;
  auto probe = std::make_shared<Probe>();
  probe->gone = &gone;
  probe->runAction(MoveBy::create(5, {100, 0}));
  probe->schedule([](float) {}, 1, "tick");
  scene->addChild(probe);
  // From here the test no longer owns the probe, so it is released only if nothing that outlives
  // the reset still holds it.
  probe.reset();
  int heard = 0;
  EventDispatcher::shared().addCustomEventListener("ping", [&](EventCustom&) { ++heard; });
  AlertSpec alert;
  alert.title = "Saved";
  Dialogs::shared().show(alert);
  Random::shared().seed(3);
  const int first = Random::shared().nextInt(0, 1 << 30);
  // Moves the generator past the first number, so the same number after the reset comes from
  // seeding again and not from an untouched state.
  Random::shared().nextInt(0, 1 << 30);

  scene.reset();  // the fixture's own hold on the running scene
  Context::reset();

  EXPECT_EQ(gone, 1) << "the running scene and its nodes are released";
  EXPECT_EQ(Director::shared().getRunningScene(), nullptr);
  EXPECT_EQ(ActionManager::shared().trackedNodes(), 0u);
  EXPECT_EQ(Scheduler::shared().trackedNodes(), 0u);
  EXPECT_FALSE(Dialogs::shared().isShowing());
  EventDispatcher::shared().dispatchCustomEvent("ping");
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(TextureCache::shared().size(), 0u);
  Random::shared().seed(3);
  EXPECT_EQ(Random::shared().nextInt(0, 1 << 30), first) << "a fresh generator replays the seed";
}
