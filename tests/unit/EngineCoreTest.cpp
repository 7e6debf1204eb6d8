// The engine core pieces the model stands on: log, shared random, asset files, custom events.

#include <set>

#include "TestSupport.h"
#include "engine/EventDispatcher.h"
#include "engine/Random.h"

using engine::EventCustom;
using engine::EventDispatcher;

// Checks the log, the seeded random stream, asset reading and the event dispatcher. What a call
// logs ends up in the fixture's logLines, where a test can read it. The dispatcher tests build
// their own EventDispatcher and need no fixture. A payload travels as a shared_ptr that listeners
// read raw or typed, and it ends with the dispatch unless someone else holds it.
TEST_F(GameTest, LogWritesOneFormattedLinePerCall) {
  engine::log("score %d of %s", 42, "level");
  engine::log("trailing newline is not doubled\n");
  ASSERT_EQ(logLines.size(), 2u);
  EXPECT_EQ(logLines[0], "score 42 of level");
  EXPECT_EQ(logLines[1], "trailing newline is not doubled");
}

TEST_F(GameTest, RandomStaysInItsClosedRangeAndReplaysFromASeed) {
  auto& random = engine::Random::shared();
  random.seed(7);
  EXPECT_TRUE(logged("Random: seed 7"));
  std::set<int> seen;
  std::vector<int> first;
  for (int i = 0; i < 600; ++i) {
    const int value = random.nextInt(1, 6);
    seen.insert(value);
    first.push_back(value);
  }
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6}));
  random.seed(7);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(random.nextInt(1, 6), first[size_t(i)]);
  for (int i = 0; i < 100; ++i) {
    const double real = random.nextReal();
    ASSERT_GE(real, 0.0);
    ASSERT_LT(real, 1.0);
  }
}

TEST_F(GameTest, AssetFilesAreReadRelativeToTheRootAndMissingOnesSayWhich) {
  // The explicit length of 14 keeps the zero byte and the text behind it; built from the literal
  // alone, the string would end after five characters.
  writeAsset("Levels/a.json", std::string("bytes\0and more", 14));
  std::string contents;
  ASSERT_TRUE(engine::FileUtils::readAsset("Levels/a.json", contents));
  EXPECT_EQ(contents.size(), 14u);
  std::string error;
  EXPECT_FALSE(engine::FileUtils::readAsset("Levels/missing.json", contents, &error));
  // The string still held the 14 bytes of the first read, so this shows that a failed read empties
  // it.
  EXPECT_TRUE(contents.empty());
  EXPECT_NE(error.find("Levels/missing.json"), std::string::npos) << error;
}

TEST(EventDispatcherTest, ListenersRunInOrderAndMayRemoveListenersWhileDispatching) {
  EventDispatcher dispatcher;
  std::vector<std::string> calls;
  // Captured by reference, so the first listener sees the id that is assigned only after it was
  // registered.
  engine::ListenerId second = 0;
  dispatcher.addCustomEventListener("ping", [&](EventCustom& e) {
    calls.push_back("first:" + std::string(static_cast<const char*>(e.getUserData())));
    dispatcher.removeEventListener(second);  // removed before its turn: it does not run
  });
  second = dispatcher.addCustomEventListener("ping", [&](EventCustom&) { calls.push_back("second"); });
  dispatcher.addCustomEventListener("other", [&](EventCustom&) { calls.push_back("other"); });

  // The array needs its own deleter, because a shared_ptr<char> would otherwise free it with plain
  // delete.
  auto text = std::shared_ptr<char>(new char[3]{'h', 'i', '\0'}, std::default_delete<char[]>());
  dispatcher.dispatchCustomEvent("ping", text);
  EXPECT_EQ(calls, (std::vector<std::string>{"first:hi"}));
  EXPECT_EQ(dispatcher.listenerCount("ping"), 1u);

  dispatcher.removeCustomEventListeners("ping");
  dispatcher.dispatchCustomEvent("ping");
  EXPECT_EQ(calls.size(), 1u);
}

TEST(EventDispatcherTest, PayloadIsReleasedWhetherOrNotAnyoneListens) {
  EventDispatcher dispatcher;
  auto payload = std::make_shared<int>(13);
  std::weak_ptr<int> watch = payload;
  // The move hands over the only strong reference, so the weak pointer expires as soon as the
  // dispatcher lets go.
  dispatcher.dispatchCustomEvent("nobody listens", std::move(payload));
  EXPECT_TRUE(watch.expired());

  int seen = 0;
  dispatcher.addCustomEventListener("somebody", [&](EventCustom& e) { seen = *e.data<int>(); });
  payload = std::make_shared<int>(14);
  watch = payload;
  dispatcher.dispatchCustomEvent("somebody", std::move(payload));
  EXPECT_EQ(seen, 14);
  EXPECT_TRUE(watch.expired());
}
