/*
 * Turns the command line into an Options value and supplies the help text that describes it.
 * parseOptions works in two passes: a loop reads the arguments one by one and checks each value by
 * itself, then a series of tests refuses combinations that contradict each other. The second pass
 * has to wait for the whole line, since options may come in any order. The first problem found
 * ends the parse with a message in the error string, and nothing is printed here.
 */
#include "Options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AppDelegate.h"

namespace {

// Accepts text only when strtol consumed all of it: "12x" stops at the x, and an empty string
// leaves end at the start, so both are refused. errno is cleared first because strtol sets it on
// overflow but never resets it. On failure out keeps its old value.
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
  // Walks the comma-separated list without copying it. If the list read "play, login", the first
  // entry would span 0 to 4, and the next start would move from 5 past the space to 6. After the
  // last entry start lands beyond the size, which ends the loop.
  for (size_t start = 0; start < names.size();) {
    const size_t comma = names.find(',', start);
    const size_t end = comma == std::string::npos ? names.size() : comma;
    // Compares the whole entry, so a mere prefix of a screen's name does not match.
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
    // The unsigned type matters: as signed chars, bytes above 0x7f would be negative and fall
    // under the test for control characters and spaces.
    for (unsigned char c : rest) {
      if (c <= ' ' || c == 0x7f || c == '?' || c == '#' || c == '@' || c == '\\') return false;
    }
    return true;
  }
  return false;
}

// The screen names come from the same list that --screen is checked against, so the help and the
// check cannot drift apart.
std::string usageText() {
  return std::string("Usage: nibblebox [options]\n"
         "  --headless            no window and no sound card; a fixed 60 Hz clock\n"
         "  --data-dir DIR        where progress is kept (settings store, pictures); default\n"
         "                        $XDG_DATA_HOME/nibblebox, else ~/.local/share/nibblebox\n"
         "                        (one running copy per directory)\n"
         "  --print-data-dir      print the data directory this run would use, and quit\n"
         "                        without creating it\n"
         "  --assets DIR          the asset root; default: Resources beside the program\n"
         "  --seed N              seed of the shared random generator (logged at start)\n"
         "  --scene FILE          show one scene file as it is (a path, or a file under the assets)\n"
         "  --screen NAME         start on that screen (default: the launch screen, as the game\n"
         "                        starts): ") + AppDelegate::screenNames() + "\n" +
         "  --world N             with --screen world-map: the map of world N (1 to 3)\n"
         "  --level N             start straight in the play scene of level N (1 to 108)\n"
         "  --autoplay N          a bot makes up to N moves through the real touch path, then quits\n"
         "  --attempts K          with --autoplay: go on through the end and mission panels for K\n"
         "                        attempts (default 1: quit when the first attempt ends)\n"
         "  --frames N            quit after N frames\n"
         "  --seconds S           quit after S seconds of game time\n"
         "  --screenshot FILE     save the last frame as PNG on quit\n"
         "  --window WxH          window size in pixels (default: fits the screen, portrait);\n"
         "                        with --headless, the size of the picture\n"
         "  --fullscreen          full screen (F11 switches in the game)\n"
         "  --log FILE            where the log goes: FILE, or - for the terminal (default: in a\n"
         "                        window nibblebox.log in the data directory, the run before kept\n"
         "                        as nibblebox.log.1; with --headless the terminal)\n"
         "  --server URL          the game server for login, cloud save, friends and leaderboards\n"
         "                        (default: $NIBBLEBOX_SERVER_URL, else one built into the game,\n"
         "                        with its data in the data directory)\n"
         "  --offline             play without the online services\n"
         "  --log-in              log in to the social network as soon as the game starts, as\n"
         "                        if the login screen's button were tapped (for scripts); opens\n"
         "                        the login screen\n"
         "  --help                this text\n"
         "In a window: Esc (or the mouse's back button) is the game's back key, the wheel scrolls\n"
         "the world map and lists, F11 switches full screen on and off.\n";
}

// Fields are written as the arguments are read, so after a false return o may be partly filled and
// should not be used. A repeated option overwrites its earlier value.
bool parseOptions(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current one and moves i onto it, so the loop does not read it
    // again as an option. A leading dash is not examined, which is what lets "--log -" through.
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
      // Only sets a flag: parsing goes on, so an unknown option after --help still makes the call
      // fail.
      o.help = true;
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
      // The ceiling keeps the conversion from long to int within range for the three options that
      // share this branch.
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
      errno = 0;
      o.seed = std::strtoull(v, &end, 10);
      // strtoull accepts a minus sign and wraps the number round, so "-1" would become the largest
      // seed without the test of the first character.
      if (errno || !end || *end || end == v || *v == '-') {
        error = "--seed takes a whole number, not \"" + std::string(v) + "\"";
        return false;
      }
      // Zero is a valid seed, so a separate flag tells a given seed from none.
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
      // Written as a negated comparison so that "nan", which strtod parses, is refused too; a
      // plain test for zero or less would let it pass.
      if (!end || *end || end == v || !(o.seconds > 0)) {
        error = "--seconds takes a positive number, not \"" + std::string(v) + "\"";
        return false;
      }
    } else if (arg == "--window") {
      if (!value(v)) return false;
      int w = 0, h = 0;
      char tail = 0;
      // The %c catches anything left after the height: "540x960" fills two fields and passes,
      // "540x960px" fills three and "540x" only one, so both are refused.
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
    error = "--world picks the map of --screen world-map";
    return false;
  }
  // An empty screen or "play" agrees with --level; any other screen would compete with it for the
  // start.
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
  // Runs after the default above, so plain --log-in passes. With --level 5 the screen stays empty
  // and is refused here, as is any other named screen.
  if (o.logIn && o.screen != "login") {
    error = "--log-in taps the login screen's button; it goes with --screen login only";
    return false;
  }
  if (o.offline && !o.server.empty()) {
    error = "--offline plays without a server; it does not go with --server";
    return false;
  }
  // Must stay below the --log-in default: that fills in the screen, so --scene together with
  // --log-in is refused here too.
  if (!o.scene.empty() && !o.screen.empty()) {
    error = "--scene shows a scene file on its own; it does not go with --screen";
    return false;
  }
  return true;
}
