#pragma once
#include "engine/Application.h"

// The game's application object: what the engine tells when the game starts, goes to the
// background and comes back.
class AppDelegate : public engine::Application {
 public:
  // startLevel > 0 opens the play scene of that level straight away.
  explicit AppDelegate(int startLevel = 0) : startLevel(startLevel) {}

  bool applicationDidFinishLaunching() override;

 private:
  int startLevel;
};
