#pragma once
#include <memory>
#include <string>
#include <vector>

#include "NodeBinder.h"
#include "engine/Button.h"
#include "engine/Scene.h"

// The login screen: log in with the social network, so progress is kept online and friends
// show on the map, or skip and play on this device. The layer draws nothing of its own; it
// holds the handlers of the scene file's two buttons.
class LoginScene : public engine::Layer {
 public:
  static constexpr const char* sceneFile = "creator/LoginScene.scenepack";
  static constexpr int layerZOrder = 100;
  static constexpr float titleScale = 1.2f;
  static constexpr float waitingStepSeconds = 0.3f;    // one more dot of "Please wait..."
  static constexpr float successDelaySeconds = 0.1f;   // then the fade to the main menu
  static constexpr float mainMenuFadeSeconds = 0.5f;   // after a login, and after skip

  // The login screen built from its scene file; a file without the two buttons gives a scene
  // that says what is missing.
  static std::shared_ptr<engine::Scene> createScene();

  // Starts logged out, scales the title and wires the two buttons.
  void registerEvent();
  void didTapFBLogin(engine::Node* sender, engine::TouchEventType type);
  void didTapSkipBtn(engine::Node* sender, engine::TouchEventType type);
  // The back key: what skip does, unless a login runs.
  void onBack();

  // A login started here has not yet ended.
  bool getIsLoggingIn() const { return isLoggingIn; }

  // The nodes this screen binds from its scene file, as its last build asked for them.
  const std::vector<NodeBinder::Binding>& getRequiredNodes() const { return requiredNodes; }

 private:
  // What is missing of the scene file's buttons; empty when both are there.
  std::string findNodes();
  void onLoginFinished(bool success);
  void skipToMainMenu();

  engine::Button* facebookButton = nullptr;  // "buttonFacebookLogInOut"
  engine::Button* skipButton = nullptr;      // "buttonSkip"
  bool isLoggingIn = false;
  std::vector<NodeBinder::Binding> requiredNodes;
};
