/*
 * Turns the command line into an Options, and holds the text that describes it. parseOptions reads
 * the arguments one by one, checking values on their own through small helpers, and once all are
 * read it compares them with one another, so the order in which options are given does not matter
 * to those checks. The first problem ends the parsing with a message in the caller's error string.
 * The help page is a separate table that the parser never consults, so a new option has to be
 * entered in both.
 */
#include "Options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AppDelegate.h"
#include "HelpPage.h"

namespace {

// The whole text has to be one decimal number of at least low. errno is cleared first because
// strtol sets it on overflow but never resets it. With "12x" the end pointer stops at x and the
// text is refused; with an empty text it never leaves the start. On refusal out keeps its old
// value.
bool toLong(const char* text, long low, long& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno || !end || *end || end == text || value < low) return false;
  out = value;
  return true;
}

// The screens --screen opens, as the game names them.
bool isScreenName(const std::string& name) {
  const std::string names = AppDelegate::screenNames();
  // Walks the comma-separated list and compares whole entries, so part of a name does not match.
  // In "a, b" the first entry spans 0 to 1, start moves to 2, and the blank after the comma is
  // skipped to reach 3. With no comma left, the last entry runs to the end.
  for (size_t start = 0; start < names.size();) {
    const size_t comma = names.find(',', start);
    const size_t end = comma == std::string::npos ? names.size() : comma;
    if (names.compare(start, end - start, name) == 0) return true;
    start = end + 1;
    while (start < names.size() && names[start] == ' ') ++start;
  }
  return false;
}

}  // namespace

bool isServerAddress(const std::string& url) {
  for (const char* scheme : {"http://", "https://"}) {
    const std::string prefix = scheme;
    if (url.rfind(prefix, 0) != 0) continue;
    const std::string rest = url.substr(prefix.size());
    if (rest.empty() || rest[0] == '/' || rest[0] == ':') return false;
    // Blanks, control characters, a query, a fragment, user details before an @ and backslashes
    // are refused. The unsigned type matters: as negative chars, bytes from 0x80 up would count as
    // below the blank and be refused too.
    for (unsigned char c : rest) {
      if (c <= ' ' || c == 0x7f || c == '?' || c == '#' || c == '@' || c == '\\') return false;
    }
    return true;
  }
  return false;
}

HelpPage helpPage() {
  HelpPage page;
  page.program = "nibblebox";
  page.section = 6;
  page.summary = "a match-3 puzzle game of sweets";
  page.synopsis = "[options]";
  page.description =
      "Nibblebox is a match-3 puzzle game: six kinds of sweets on boards of up to 9 by 9 cells, 108 "
      "levels in three worlds, stars, achievements and saved progress. Swipe a sweet onto a neighbour, "
      "with the mouse or on a touch screen, to swap them; a run of three or more of one kind is removed.\n"
      "\n"
      "Online play (log in, progress saved to the player's record, friends on the world map, "
      "leaderboards) needs nothing else: the game runs its own game server inside its process on a "
      "loopback port, with its data in the data directory. --server points it at a shared "
      "nibblebox-server instead, --offline plays without it.\n"
      "\n"
      "The options also make every screen reachable from a script: --headless runs without a window "
      "or a sound card on a fixed clock, --autoplay lets a bot play through the real touch path and "
      "--screenshot saves the last frame.";
  page.options = {
      {"--headless", "", "no window and no sound card; a fixed 60 Hz clock"},
      {"--data-dir", "DIR",
       "where progress is kept (settings store, pictures); default $XDG_DATA_HOME/nibblebox, else "
       "~/.local/share/nibblebox (one running copy per directory)"},
      {"--print-data-dir", "", "print the data directory this run would use, and quit without creating it"},
      {"--assets", "DIR",
       "the asset root; default: Resources beside the program, else the installed assets "
       "(share/games/nibblebox beside the program's folder)"},
      {"--seed", "N", "seed of the shared random generator (logged at start)"},
      {"--scene", "FILE", "show one scene file as it is (a path, or a file under the assets)"},
      {"--screen", "NAME",
       "start on that screen (default: the launch screen, as the game starts): " +
           std::string(AppDelegate::screenNames())},
      {"--world", "N", "with --screen world-map: the map of world N (1 to 3)"},
      {"--level", "N", "start straight in the play scene of level N (1 to 108)"},
      {"--autoplay", "N", "a bot makes up to N moves through the real touch path, then quits"},
      {"--attempts", "K",
       "with --autoplay: go on through the end and mission panels for K attempts (default 1: quit "
       "when the first attempt ends)"},
      {"--frames", "N", "quit after N frames"},
      {"--seconds", "S", "quit after S seconds of game time"},
      {"--screenshot", "FILE", "save the last frame as PNG on quit"},
      {"--window", "WxH",
       "window size in pixels (default: fits the screen, portrait); with --headless, the size of "
       "the picture"},
      {"--fullscreen", "", "full screen (F11 switches in the game)"},
      {"--log", "FILE",
       "where the log goes: FILE, or - for the terminal (default: in a window nibblebox.log in the "
       "data directory, the run before kept as nibblebox.log.1; with --headless the terminal)"},
      {"--server", "URL",
       "the game server for login, cloud save, friends and leaderboards (default: "
       "$NIBBLEBOX_SERVER_URL, else one built into the game, with its data in the data directory)"},
      {"--offline", "", "play without the online services"},
      {"--log-in", "",
       "log in to the social network as soon as the game starts, as if the login screen's button "
       "were tapped (for scripts); opens the login screen"},
      {"--version", "", "print the game's version, and quit"},
      {"--man-page", "", "print this help as a manual page (roff), and quit"},
      {"--help", "", "this text"},
  };
  page.notes = {{"Keys",
                 "In a window: Esc (or the mouse's back button) is the game's back key, the wheel "
                 "scrolls the world map and lists, F11 switches full screen on and off. The arrows "
                 "(or WASD) move the board's cursor or the buttons' focus, Space or Enter picks or "
                 "presses, Tab and Shift+Tab go from button to button, PageUp and PageDown scroll; a "
                 "game pad's d-pad or left stick, A, B and Start do the same, pause included."}};
  page.manualOnly = {
      {"Environment",
       "XDG_DATA_HOME: where the data directory is made when --data-dir is not given.\n\n"
       "NIBBLEBOX_SERVER_URL: the game server to use when --server is not given.\n\n"
       "BROWSER: the browser that opens the login page, when set."},
      {"Files",
       "$XDG_DATA_HOME/nibblebox (else ~/.local/share/nibblebox): the player's progress, the pictures "
       "of friends, the log nibblebox.log and, in server/, the built-in game server's data.\n\n"
       "/usr/share/games/nibblebox: the game's levels, scene files, images, sounds and fonts."},
      {"Exit status",
       "0 when the game ends normally; 1 when it cannot start (no display for a window, an unusable "
       "data directory, or a scripted run that found nothing to play); 2 for a bad option or a "
       "screenshot that could not be written; 3 when another copy runs on the same data directory."},
      {"See also", "nibblebox-server(8)"},
  };
  return page;
}

std::string usageText() { return helpText(helpPage()); }

// Returns false at the first bad argument, with o holding whatever was read up to then, so a
// caller should use o only after true. A repeated option overwrites the earlier value. --help and
// the other print-and-quit switches are merely recorded, so a mistake after them still fails the
// parse.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument whatever it looks like, even one starting with dashes, and moves i
    // on so that the loop does not read it as an option. The pointer it hands out points into
    // argv.
    auto value = [&](const char*& out) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--offline") {
      o.offline = true;
    } else if (arg == "--log-in") {
      o.logIn = true;
    } else if (arg == "--server") {
      if (!value(v)) return false;
      if (!isServerAddress(v)) {
        error = "--server takes the server's address, such as http://192.168.1.20:8040, not \"" + std::string(v) + "\"";
        return false;
      }
      o.server = v;
    } else if (arg == "--print-data-dir") {
      o.printDataDir = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--man-page") {
      o.manPage = true;
    } else if (arg == "--data-dir") {
      if (!value(v)) return false;
      o.dataDir = v;
    } else if (arg == "--assets") {
      if (!value(v)) return false;
      o.assets = v;
    } else if (arg == "--scene") {
      if (!value(v)) return false;
      o.scene = v;
    } else if (arg == "--screen") {
      if (!value(v)) return false;
      if (!isScreenName(v)) {
        error = "--screen takes one of " + std::string(AppDelegate::screenNames()) + ", not \"" + v + "\"";
        return false;
      }
      o.screen = v;
    } else if (arg == "--world") {
      if (!value(v)) return false;
      long number = 0;
      // toLong guards the lower bound only, so the upper one is tested here. 0 is refused, which
      // leaves it free to mean "not given" in the checks after the loop.
      if (!toLong(v, 1, number) || number > 3) {
        error = "--world takes a world from 1 to 3, not \"" + std::string(v) + "\"";
        return false;
      }
      o.world = int(number);
    } else if (arg == "--log") {
      if (!value(v)) return false;
      if (!*v) {
        error = "--log takes a file, or - for the terminal, not an empty name";
        return false;
      }
      o.log = v;
    } else if (arg == "--level" || arg == "--autoplay" || arg == "--attempts") {
      if (!value(v)) return false;
      long number = 0;
      // Three options share this branch and its limit, which keeps the number within int for the
      // cast below.
      if (!toLong(v, 1, number) || number > 1000000) {
        error = arg + " takes a whole number from 1, not \"" + std::string(v) + "\"";
        return false;
      }
      (arg == "--level" ? o.level : arg == "--autoplay" ? o.autoplay : o.attempts) = int(number);
    } else if (arg == "--screenshot") {
      if (!value(v)) return false;
      o.screenshot = v;
    } else if (arg == "--seed") {
      if (!value(v)) return false;
      char* end = nullptr;
      // strtoull accepts a minus sign and wraps the number round, so -1 would become the largest
      // value; hence the test for a leading '-'. errno, cleared here, catches a number too large
      // for the type.
      errno = 0;
      o.seed = std::strtoull(v, &end, 10);
      if (errno || !end || *end || end == v || *v == '-') {
        error = "--seed takes a whole number, not \"" + std::string(v) + "\"";
        return false;
      }
      // 0 is a seed like other numbers, so a flag of its own tells that one was given.
      o.haveSeed = true;
    } else if (arg == "--frames") {
      if (!value(v)) return false;
      if (!toLong(v, 1, o.frames)) {
        error = "--frames takes a number of frames from 1, not \"" + std::string(v) + "\"";
        return false;
      }
    } else if (arg == "--seconds") {
      if (!value(v)) return false;
      char* end = nullptr;
      o.seconds = std::strtod(v, &end);
      // Fractions such as 2.5 are accepted. Writing the test as "not greater than zero" also
      // refuses "nan", which strtod reads but for which every ordering comparison is false.
      if (!end || *end || end == v || !(o.seconds > 0)) {
        error = "--seconds takes a positive number, not \"" + std::string(v) + "\"";
        return false;
      }
    } else if (arg == "--window") {
      if (!value(v)) return false;
      int w = 0, h = 0;
      char tail = 0;
      // The extra %c detects trailing text: "540x960" fills two fields and passes, while
      // "540x960p" fills three and "540" one, and both are refused. The lower limit also turns
      // away negative sizes.
      if (std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 16384 || h > 16384) {
        error = "--window takes WIDTHxHEIGHT in pixels, such as 540x960, not \"" + std::string(v) + "\"";
        return false;
      }
      o.windowWidth = w;
      o.windowHeight = h;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  // Options that ask for two different starts would leave one silently unused.
  if (o.world > 0 && o.screen != "world-map") {
    // Without --screen the name is still empty here, so --world alone is refused as well.
    error = "--world picks the map of --screen world-map";
    return false;
  }
  // --screen play names the scene that --level opens anyway, so that pair is let through.
  if (o.level > 0 && !o.screen.empty() && o.screen != "play") {
    error = "--level opens the play scene; it does not go with --screen " + o.screen;
    return false;
  }
  if (o.offline && o.logIn) {
    error = "--log-in needs the online services; it does not go with --offline";
    return false;
  }
  // --log-in taps the login screen's button, so it opens that screen.
  if (o.logIn && o.screen.empty() && o.level == 0) o.screen = "login";
  // --log-in alone has just been given the login screen and passes. With --level 5 the screen
  // stays empty, so that pair is refused here.
  if (o.logIn && o.screen != "login") {
    error = "--log-in taps the login screen's button; it goes with --screen login only";
    return false;
  }
  if (o.offline && !o.server.empty()) {
    error = "--offline plays without a server; it does not go with --server";
    return false;
  }
  // Has to follow the --log-in step above: --scene with --log-in has its screen filled in there
  // and is refused here.
  if (!o.scene.empty() && !o.screen.empty()) {
    error = "--scene shows a scene file on its own; it does not go with --screen";
    return false;
  }
  return true;
}
