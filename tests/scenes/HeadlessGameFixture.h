#pragma once
// What the screen and play-scene fixtures share: the headless engine on the built art and scene
// files, a private data directory with its own settings store, the fixed clock, the log kept
// for asserting on, touches in design units and pictures for people to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/Audio.h"
#include "engine/Context.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Random.h"
#include "engine/SpriteFrame.h"

namespace fs = std::filesystem;

class HeadlessGameTest : public ::testing::Test {
 protected:
  // The data directory is made as /tmp/<prefix>-XXXXXX; its assets/ links `builtEntries` of
  // the built asset root, so that a test may put files of its own beside them.
  HeadlessGameTest(std::string prefix, std::vector<std::string> builtEntries)
      : directoryPrefix(std::move(prefix)), entries(std::move(builtEntries)) {}

  void SetUp() override {
    std::string pattern = "/tmp/" + directoryPrefix + "-XXXXXX";
    directory = mkdtemp(pattern.data());
    assets = fs::path(directory) / "assets";
    fs::create_directories(assets);
    for (const std::string& entry : entries) fs::create_symlink(fs::path(NIBBLEBOX_BUILT_ASSETS) / entry, assets / entry);
    engine::setLogSink([this](const std::string& line) { logLines.push_back(line); });
    engine::FileUtils::setAssetRoot(assets.string());
    engine::FileUtils::setWritableDirectory(directory);
    resetRun();
    ASSERT_TRUE(backend.open({}));
    engine::setCurrentBackend(&backend);
    engine::Audio::install(&backend.recorder);
    ASSERT_GT(engine::SpriteFrameCache::shared().addSpriteFramesWithFile("GameTextures.plist"), 0u);
    engine::Random::shared().seed(11);
  }

  void TearDown() override {
    engine::setCurrentBackend(nullptr);
    resetRun();
    engine::setLogSink(nullptr);
    fs::remove_all(directory);
  }

  // Drops what one run of the program holds in memory, as between two runs; a fixture whose
  // screens keep more adds it.
  virtual void resetRun() { engine::Context::reset(); }

  // Where a node's centre is on the design area.
  static engine::Vec2 centreOf(const engine::Node* node) {
    const engine::Size size = node->getContentSize();
    return node->convertToWorldSpace({size.width / 2, size.height / 2});
  }
  void tap(const engine::Node* node) { backend.tap(centreOf(node)); }

  // Saves what the screen shows now, for people to look at (build folder, screenshots/).
  void snapshot(const std::string& name) {
    fs::create_directories(NIBBLEBOX_SCREENSHOTS);
    backend.saveScreenshot(std::string(NIBBLEBOX_SCREENSHOTS) + "/" + name + ".png");
  }

  long count(const std::string& line) const { return std::count(logLines.begin(), logLines.end(), line); }
  bool loggedContaining(const std::string& part) const {
    return std::any_of(logLines.begin(), logLines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  std::string directory;
  fs::path assets;  // the test's asset root
  engine::HeadlessBackend backend{540, 960};
  std::vector<std::string> logLines;

 private:
  std::string directoryPrefix;
  std::vector<std::string> entries;
};
