#pragma once
// Where the game's files are, found from the program's own folder, so that the build folder and
// an installed tree (wherever it was unpacked) both run without a prefix compiled in.

#include <string>

struct InstallLayout {
  std::string assetRoot;    // levels, scene files, images, sounds, fonts
  std::string sampleScene;  // the engine's sample scene file
};

// In the build folder the assets are in Resources beside the program; installed, they are in
// share/games/nibblebox beside the program's games/ folder.
InstallLayout findInstallLayout(const std::string& programFolder);
