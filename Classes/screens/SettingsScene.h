#pragma once
// The settings screen: log in to or out of the social network, the leaderboards, rating the
// game, the maker's other games, sound on or off, and the player's pace (fast turns, reduced
// motion). The main menu pushes it over itself; its
// back button (and the back key) pops it. While a login started here is under way the social
// button shows an animated "Please wait" and ignores further taps.

#include <memory>
#include <string>
#include <vector>

#include "NodeBinder.h"
#include "engine/Button.h"
#include "engine/Http.h"
#include "engine/Label.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"

class SettingsScene : public engine::Layer {
 public:
  static constexpr const char* sceneFile = "creator/SettingsScene.scenepack";
  // The maker's page in the app store, where the more-games button takes the player.
  static constexpr const char* developerPageUrl = "https://play.google.com/store/apps/developer?id=Nibblebox";
  static constexpr const char* rateImage = "creator/ButtonRate.png";
  static constexpr const char* moreGamesImage = "res/ButtonMoreGames.png";
  static constexpr const char* soundOnImage = "creator/ButtonSoundOn.png";
  static constexpr const char* soundOffImage = "res/ButtonSoundOff.png";
  // A pace switch is green while on.
  static constexpr const char* switchOnImage = "creator/ButtonWideGreen.png";
  static constexpr const char* switchOffImage = "creator/ButtonWide.png";
  static constexpr float waitStepSeconds = 0.3f;  // between the dots of "Please wait..."
  static constexpr float popSeconds = 0.3f;
  // The logged-in player's picture: its file in the writable directory, its side and how far
  // above the name it sits, in design units.
  static constexpr const char* pictureFile = "kFacebookPlayerPicture.png";
  static constexpr float pictureSide = 150;
  static constexpr float pictureAboveName = 170;
  static constexpr std::size_t pictureLimitBytes = 2u << 20;  // a profile picture is tens of kilobytes

  static std::shared_ptr<engine::Scene> createScene();

  // Counts the visit for the rating prompt and wires the eight buttons. False when the scene
  // file lacks one of them.
  bool initOptions();
  // What the scene file lacks, when initOptions failed.
  const std::string& getLoadError() const { return loadError; }
  // The social button's title from the session: "Log Out" while it is open, else "Log In".
  void switchFacebookState();

  bool isFacebookBusy() const { return facebookBusy; }

  // The nodes this screen binds from its scene file, as its last build asked for them.
  const std::vector<NodeBinder::Binding>& getRequiredNodes() const { return requiredNodes; }

 private:
  static void goBack();
  void onFacebookButton();
  void toggleSound();
  // The sound button's image for the stored sound state.
  void showSoundState();
  // The two pace switches' look and title ("Fast turns" over "On" or "Off") for what is stored.
  void showPace();
  // Who is logged in, above the social button, in place of its caption.
  void showWhoIsLoggedIn();
  // The logged-in player's picture from the social network, above their name once it is here.
  void fetchPlayerPicture();

  bool facebookBusy = false;  // a login or logout started here is under way
  engine::Button* facebookButton = nullptr;
  engine::Button* soundButton = nullptr;
  engine::Button* fastTurnsButton = nullptr;
  engine::Button* reducedMotionButton = nullptr;
  engine::Label* caption = nullptr;     // "facebookCaption": why to log in
  engine::Label* playerName = nullptr;  // "playerName": who is logged in; empty when nobody is
  engine::Sprite* playerPicture = nullptr;  // made here, above playerName; hidden when nobody is logged in
  engine::HttpHandle pictureDownload;       // dies with the screen, and its answer with it
  std::string loadError;  // what the scene file lacks, when initOptions failed
  std::vector<NodeBinder::Binding> requiredNodes;
};
