#pragma once
// A menu screen on the headless engine (HeadlessGameFixture.h): the game's own level files
// unless a test writes its own, the services of one run reset between runs, and the screens'
// nodes found by name.

#include <string>

#include "Facebook.h"
#include "GameHelper.h"
#include "HeadlessGameFixture.h"
#include "PlayerStats.h"
#include "RateMyApp.h"
#include "Worlds.h"
#include "engine/Button.h"
#include "engine/Dialog.h"
#include "engine/Director.h"
#include "engine/Label.h"
#include "engine/SettingsStore.h"

class ScreenTest : public HeadlessGameTest {
 protected:
  ScreenTest()
      : HeadlessGameTest("nibblebox-screen", {"creator", "res", "Sounds", "Levels", "GameTextures.png", "GameTextures.plist"}) {}

  void resetRun() override { resetServices(); }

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

  using HeadlessGameTest::tap;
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
};
