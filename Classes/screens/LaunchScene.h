#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/Scene.h"

// The splash the game opens on. After a second it starts the music and decides where the
// player goes: the login screen, or, when a cloud account is stored and the social session is
// open, back into that account and on to the main menu.
class LaunchScene : public engine::Layer {
 public:
  static constexpr float splashSeconds = 1.0f;
  static constexpr float toLoginSeconds = 1.5f;       // then a cut to the login screen
  static constexpr float toMainMenuSeconds = 1.0f;    // after the cloud record is saved
  static constexpr float mainMenuFadeSeconds = 0.3f;

  // A scene holding the launch layer, named "Canvas". The back key does nothing here.
  static std::shared_ptr<engine::Scene> createScene();
  // What its first frame shows (the splash), and the sheet the next screens draw from: a
  // program can have them decoded while its window opens.
  static std::vector<std::string> imagesItShows();
  static std::shared_ptr<LaunchScene> create();

  bool init() override;

 private:
  void afterSplash();
  void goToMainMenuLater();
};
