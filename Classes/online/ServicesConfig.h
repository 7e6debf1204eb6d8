#pragma once
// The game's accounts with its online services: identifiers and addresses that belong to those
// accounts, not to the code. Each has a default for this desktop build; the program (or a test)
// may change them before the services are used. They outlive a reset of the engine's context,
// as the asset root does.

#include <functional>
#include <string>

#include "services/Endpoints.h"

struct ServicesConfig {
  // The two leaderboards of the game's account with the game service.
  std::string bestLevelLeaderboardId = "nibblebox.bestLevel";
  std::string totalMovesLeaderboardId = "nibblebox.totalMoves";
  // The game's page in the app store, opened to rate the game and the link of every share.
  std::string storePageUrl = "https://play.google.com/store/apps/details?id=org.nibblebox.game";
  // The app link the invite dialog shows, and the picture of the invite and of every share.
  std::string inviteAppLinkUrl = "https://nibblebox.org/app";
  std::string previewImageUrl = "https://nibblebox.org/preview.png";

  // Where the cloud, the social network and the leaderboards are, with the project's key and
  // the social app's id. No database address: the game plays offline.
  services::Endpoints endpoints;
  // Where the social login and dialogs open: the player's browser (empty: the engine's way of
  // opening an address).
  std::function<bool(const std::string& url)> openBrowser;

  static ServicesConfig& shared();
};
