#pragma once
// The desktop program's command line.

#include <string>

struct Options {
  bool headless = false;
  std::string dataDir;
  std::string assets;
  bool haveSeed = false;
  unsigned long long seed = 0;
  std::string scene;
  int level = 0;     // 0: the level the player is at
  int autoplay = 0;  // moves the bot makes; 0: no bot
  int attempts = 1;  // attempts the bot plays before it stops
  long frames = -1;
  double seconds = -1;
  std::string screenshot;
  int windowWidth = 0, windowHeight = 0;
  bool fullscreen = false;
  bool printDataDir = false;
  bool help = false;
};

// Fills `options`; false with `error` set for an unknown option or a bad value.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);
const char* usageText();
