#pragma once
#include "engine/Application.h"

// The game's application object: what the engine tells when the game starts, goes to the
// background and comes back.
class AppDelegate : public engine::Application {
 public:
  // startLevel > 0 opens the play scene of that level straight away. Without alerts (headless,
  // or a bot at the controls) what the player would be told in an alert goes to the log.
  explicit AppDelegate(int startLevel = 0, bool alerts = true) : startLevel(startLevel), alerts(alerts) {}

  bool applicationDidFinishLaunching() override;

 private:
  // Tells the player, once, when progress stops being saved.
  void watchTheStore() const;

  int startLevel;
  bool alerts;
};
