#pragma once
// The game's accounts with its online services: identifiers and addresses that belong to those
// accounts, not to the code. Each has a default for this desktop build; the program (or a test)
// may change them before the services are used. They outlive a reset of the engine's context,
// as the asset root does.

#include <string>

struct ServicesConfig {
  // The two leaderboards of the game's account with the game service.
  std::string bestLevelLeaderboardId = "nibblebox.bestLevel";
  std::string totalMovesLeaderboardId = "nibblebox.totalMoves";
  // The game's page in the app store, opened to rate the game.
  std::string storePageUrl = "https://play.google.com/store/apps/details?id=org.nibblebox.game";

  static ServicesConfig& shared();
};
