#pragma once
// A menu screen on the headless engine: the built art, scene files and levels, a private
// settings store and data directory, the fixed clock, and touches in design units.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Facebook.h"
#include "GameHelper.h"
#include "PlayerStats.h"
#include "RateMyApp.h"
#include "Worlds.h"
#include "engine/Audio.h"
#include "engine/Button.h"
#include "engine/Context.h"
#include "engine/Dialog.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Headless.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/SettingsStore.h"
#include "engine/SpriteFrame.h"

namespace fs = std::filesystem;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nibblebox-screen-XXXXXX";
    directory = mkdtemp(pattern);
    assets = fs::path(directory) / "assets";
    fs::create_directories(assets);
    // Level files are the game's own unless a test writes its own (levelsOfMyOwn).
    for (const char* entry : {"creator", "res", "Sounds", "Levels", "GameTextures.png", "GameTextures.plist"}) {
      fs::create_symlink(fs::path(NIBBLEBOX_BUILT_ASSETS) / entry, assets / entry);
    }
    engine::setLogSink([this](const std::string& line) { logLines.push_back(line); });
    engine::FileUtils::setAssetRoot(assets.string());
    engine::FileUtils::setWritableDirectory(directory);
    resetServices();
    ASSERT_TRUE(backend.open({}));
    engine::setCurrentBackend(&backend);
    engine::Audio::install(&backend.recorder);
    ASSERT_GT(engine::SpriteFrameCache::shared().addSpriteFramesWithFile("GameTextures.plist"), 0u);
    engine::Random::shared().seed(11);
  }

  void TearDown() override {
    engine::setCurrentBackend(nullptr);
    resetServices();
    engine::setLogSink(nullptr);
    fs::remove_all(directory);
  }

  // What one run of the program holds in memory, dropped as between two runs.
  static void resetServices() {
    engine::Context::reset();
    Facebook::deleteInstance();
    RateMyApp::deleteInstance();
    Worlds::Number = 1;
  }

  // The first-launch defaults, as the game writes them at its first start.
  static void freshInstall() { PlayerStats::setupDefaultValues(0, 1, 30, {}, {}); }

  // Replaces the game's level files by an empty folder the test fills.
  fs::path levelsOfMyOwn() {
    fs::remove(assets / "Levels");
    fs::create_directories(assets / "Levels");
    return assets / "Levels";
  }

  // Shows a scene as the first one and lets its first frame run.
  void show(std::shared_ptr<engine::Scene> scene) {
    engine::Director::shared().reset();
    engine::Director::shared().runWithScene(std::move(scene));
    backend.stepFrames(1);
  }

  engine::Scene* running() const { return engine::Director::shared().getRunningScene(); }
  engine::Node* canvas() const { return running() ? running()->getChildByName("Canvas") : nullptr; }
  // The first node of that name below the running scene's canvas (null when none).
  engine::Node* find(const std::string& name) const { return GameHelper::findNodeQuietly(canvas(), name); }
  template <typename T>
  T* findAs(const std::string& name) const { return dynamic_cast<T*>(find(name)); }
  std::string text(const std::string& name) const {
    auto* label = findAs<engine::Label>(name);
    return label ? label->getString() : "<no label " + name + ">";
  }
  std::string title(const std::string& name) const {
    auto* button = findAs<engine::Button>(name);
    return button ? button->getTitleText() : "<no button " + name + ">";
  }

  // Where a node's centre is on the design area.
  static engine::Vec2 centreOf(const engine::Node* node) {
    const engine::Size size = node->getContentSize();
    return node->convertToWorldSpace({size.width / 2, size.height / 2});
  }
  void tap(const engine::Node* node) { backend.tap(centreOf(node)); }
  void tap(const std::string& name) {
    engine::Node* node = find(name);
    ASSERT_NE(node, nullptr) << name;
    tap(node);
  }
  // Touch began only (buttons that act when the finger comes down).
  void press(const engine::Node* node, int id = 0) {
    backend.touchDown(id, centreOf(node));
    backend.stepFrames(1);
  }
  void release(const engine::Node* node, int id = 0) {
    backend.touchUp(id, centreOf(node));
    backend.stepFrames(1);
  }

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
  fs::path assets;
  engine::HeadlessBackend backend{540, 960};
  std::vector<std::string> logLines;
};
