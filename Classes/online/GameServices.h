#pragma once
// The leaderboards: the player's highest unlocked level and total moves, submitted to a
// leaderboard provider and shown in its overlay. The provider is this device's own store of
// submitted bests unless another is installed (a server's, once online play exists). The board
// ids are configuration (ServicesConfig).

#include <memory>

class LeaderboardProvider;

class GameServices {
 public:
  GameServices() = delete;

  // Set-up and sign-in of another platform's game service; nothing to do on the desktop.
  static void Init();
  static void Login();
  // Submits the highest unlocked level and the total moves, read at the moment of the call.
  static void submitScore();
  // Shows every leaderboard of the game in an overlay over the running scene.
  static void showLeaderboard();

  // Installs the provider (null: back to this device's own). A reset of the engine's context
  // also goes back to this device's own.
  static void setProvider(std::shared_ptr<LeaderboardProvider> provider);
  static LeaderboardProvider& provider();

 private:
  static std::shared_ptr<LeaderboardProvider> sharedProvider();
};
