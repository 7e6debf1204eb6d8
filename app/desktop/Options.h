#pragma once
// The desktop program's command line.

#include <string>

#include "HelpPage.h"

struct Options {
  bool headless = false;
  std::string dataDir;
  std::string assets;
  bool haveSeed = false;
  unsigned long long seed = 0;
  std::string scene;
  std::string screen;  // empty: the launch screen; else one of AppDelegate::screenNames()
  int world = 0;       // the world map's world (1 to 3) with --screen world-map; 0: not given
  // Where the log goes: empty for the default (a file in the data directory in a window,
  // the terminal headless), "-" for the terminal, else a file.
  std::string log;
  int level = 0;     // 0: the level the player is at
  int autoplay = 0;  // moves the bot makes; 0: no bot
  int attempts = 1;  // attempts the bot plays before it stops
  long frames = -1;
  double seconds = -1;
  std::string screenshot;
  int windowWidth = 0, windowHeight = 0;
  bool fullscreen = false;
  // The game server to use (http:// or https://); empty: the one built into the game, unless
  // offline.
  std::string server;
  bool offline = false;  // no online services at all
  bool logIn = false;    // a social login at start
  bool printDataDir = false;
  bool help = false;
  bool version = false;
  bool manPage = false;
};

// Fills `options`; false with `error` set for an unknown option, a bad value or options that
// contradict each other.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);
// What --help prints and the manual page shows.
HelpPage helpPage();
std::string usageText();
// An address --server accepts: http:// or https://, a host, maybe a port and a path; no
// credentials, query or fragment.
bool isServerAddress(const std::string& url);
