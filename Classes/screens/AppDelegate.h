#pragma once
#include <string>
#include <utility>

#include "engine/Application.h"
#include "engine/Geometry.h"

// Where the game opens and how it talks to the player; the desktop program fills it from its
// command line.
struct StartOptions {
  // > 0: the play scene of that level straight away (as from its mission panel).
  int level = 0;
  // Empty: the launch screen, as the game starts. Otherwise one of "launch", "login",
  // "main-menu", "world-map", "achievements", "settings", "play".
  std::string screen;
  int world = 1;  // the world map's world for "world-map" (1 to 3)
  // With the login screen: its login button tapped as soon as it shows (for scripts that play
  // online), so the screen waits and moves on as it does for a player.
  bool logInAtStart = false;
  // Without alerts (headless, or a bot at the controls) what the player would be told in an
  // alert goes to the log.
  bool alerts = true;
};

// The game's application object: what the engine tells when the game starts, goes to the
// background and comes back.
class AppDelegate : public engine::Application {
 public:
  explicit AppDelegate(StartOptions options) : options(std::move(options)) {}
  explicit AppDelegate(int startLevel = 0, bool alerts = true) {
    options.level = startLevel;
    options.alerts = alerts;
  }

  bool applicationDidFinishLaunching() override;

  // The design area every screen is laid out in.
  static constexpr engine::Size designResolution{1080, 1920};

  // The screen names `screen` accepts, for the command line's help.
  static const char* screenNames();

 private:
  enum class Start { Launch, Login, MainMenu, WorldMap, Achievements, Settings, Play, Level };
  static constexpr std::pair<const char*, Start> startScreens[] = {
      {"launch", Start::Launch},           {"login", Start::Login},       {"main-menu", Start::MainMenu},
      {"world-map", Start::WorldMap},      {"achievements", Start::Achievements},
      {"settings", Start::Settings},       {"play", Start::Play}};

  // Why the options cannot start the game (naming the value and what is accepted); empty
  // when they can.
  std::string checkOptions() const;
  Start startScreen() const;
  void runFirstScene(Start start) const;

  // Back into the session kept from the last run, on a first screen other than the launch one.
  static void resumeKeptSession();

  // The login screen's login button, tapped.
  static void tapLoginButton();

  // Tells the player, once, when progress stops being saved.
  void watchTheStore() const;

  StartOptions options;
};
