// nibblebox-server: the game server as a program. Prints where it listens on its first line,
// then serves until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>
#include <sys/resource.h>

#include "HelpPage.h"
#include "nibblebox/Version.h"
#include "nibblebox/server/Server.h"

namespace {

// One description feeds --help, the usage text after a bad option and the manual page. It is
// separate from the parsing in main(), so a new option has to be added in both places, and the
// defaults quoted here repeat those in ServerOptions.
HelpPage helpPage() {
  HelpPage page;
  page.program = "nibblebox-server";
  // Section 8 of the manual is the one for system administration commands.
  page.section = 8;
  page.summary = "the game server of Nibblebox";
  page.synopsis = "--data DIR [options]";
  page.description =
      "nibblebox-server is the game server that Nibblebox players log in to: the cloud database "
      "that keeps each player's progress (a player writes only their own record), sign-in with "
      "signed, expiring tokens, the social login page with players, friendships and pictures, and "
      "the leaderboards. It keeps everything in one SQLite database in its data directory; a write "
      "it has acknowledged survives a crash.\n"
      "\n"
      "It prints where it listens on its first line, then serves until SIGINT or SIGTERM. Players "
      "point the game at it with nibblebox --server http://HOST:PORT.";
  // Each entry is the option, the placeholder for its value and the explanation; an empty
  // placeholder marks an option without a value.
  page.options = {
      {"--data", "DIR", "where the database and the signing key live (created, owner-only)"},
      {"--port", "N", "port to listen on; 0 (the default) picks a free one"},
      {"--bind", "ADDR", "address to listen on (default 127.0.0.1: this machine only)"},
      {"--api-key", "K", "the project key clients must send (default nibblebox-local-key)"},
      {"--token-seconds", "N", "lifetime of id tokens (default 3600)"},
      {"--refresh-token-days", "N",
       "a refresh token unused this long is refused and the player signs in again (default 30)"},
      {"--project-id", "ID",
       "the hosted project the id tokens name (iss, aud), for clients that check them (default: the "
       "server's own names)"},
      {"--keep-alive-ms", "N", "quiet time before an event stream's keep-alive (default 30000)"},
      {"--threads", "N", "threads that serve every connection (default one per core, 2 to 4)"},
      {"--header-ms", "N", "time a client has to send a request's headers (default 10000)"},
      {"--body-ms", "N", "time a client has to send a request's body (default 30000)"},
      {"--idle-ms", "N", "time a kept-alive connection may wait for its next request (default 60000)"},
      {"--max-per-peer", "N", "open connections one client address may hold; 0: no cap (default 64)"},
      {"--allow-origin", "O",
       "a web page origin that may call the server from a browser (repeatable; pages on this "
       "machine's loopback addresses always may)"},
      {"--demo", "", "seed a few players with friendships, progress and pictures"},
      {"--admin-token", "T",
       "a bearer token that may read and write every record, for backups and repairs with the "
       "hosted services' command-line tool (it sends \"owner\"); needs a loopback --bind; off by "
       "default"},
      {"--version", "", "print the server's version, and quit"},
      {"--man-page", "", "print this help as a manual page (roff), and quit"},
      {"--help", "", "this text"},
  };
  // The exit statuses listed here are the values main() returns; a missing --data also counts as a
  // bad option and gives 2.
  page.manualOnly = {
      {"Service",
       "The Debian package runs the server as the systemd service nibblebox-server.service, "
       "under a user of its own made when it starts, with its data in /var/lib/nibblebox-server, "
       "on port 8040 of this machine only. Its options are set in /etc/default/nibblebox-server "
       "(--bind 0.0.0.0 serves the players of a LAN); systemctl restart nibblebox-server takes "
       "them up."},
      {"Files",
       "DIR/: the database and the key that signs the tokens, readable by the server's user only."},
      {"Exit status",
       "0 after SIGINT or SIGTERM; 1 when the server cannot start (its data directory or its port "
       "cannot be used); 2 for a bad option."},
      {"See also", "nibblebox(6)"},
  };
  return page;
}

// Goes to stdout when help was asked for and to stderr after an error, so that an error does not
// mix with output being piped.
void usage(FILE* to) { std::fputs(helpText(helpPage()).c_str(), to); }

// Reads a whole decimal number within low and high, both included. The text must be used up, so
// "80x" and "0x10" fail, as does an empty string. A number too large for long long is cut to the
// type's limit by strtoll and then fails the range check. The out value is written even on
// failure, so use it only when the result is true.
bool number(const char* text, long long low, long long high, long long& out) {
  char* end = nullptr;
  out = std::strtoll(text, &end, 10);
  return *text && *end == '\0' && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
  nibblebox::server::ServerOptions options;
  // Options are handled in order: a repeated one replaces the earlier value, and --help, --version
  // and --man-page quit as soon as they are reached.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // True when one more argument follows, whatever it looks like; it keeps argv[i + 1] within
    // bounds in the tests below.
    const bool hasValue = i + 1 < argc;
    long long value = 0;
    if (option == "--help" || option == "-h") {
      usage(stdout);
      return 0;
    } else if (option == "--version") {
      std::printf("nibblebox-server %s\n", NIBBLEBOX_VERSION);
      return 0;
    } else if (option == "--man-page") {
      std::fputs(manualPage(helpPage(), NIBBLEBOX_VERSION).c_str(), stdout);
      return 0;
    } else if (option == "--demo") {
      options.demo = true;
    } else if (option == "--data" && hasValue) {
      // Stepping i here consumes the value, so the loop does not take it for an option.
      options.dataDir = argv[++i];
    } else if (option == "--bind" && hasValue) {
      options.bindAddress = argv[++i];
    } else if (option == "--api-key" && hasValue) {
      options.apiKey = argv[++i];
    } else if (option == "--admin-token" && hasValue) {
      // The string holds its own copy, which is why the text in argv can be overwritten next.
      options.adminToken = argv[++i];
      // Kept out of what other users of the machine see of the command line.
      std::memset(argv[i], 'x', std::strlen(argv[i]));
    } else if (option == "--port" && hasValue && number(argv[i + 1], 0, 65535, value)) {
      // The range was checked in the condition, so the cast loses nothing. A number outside it
      // makes the condition false, and the option ends up in the last branch as one that cannot be
      // understood.
      options.port = static_cast<int>(value);
      // The condition only looked at the value, so it is skipped here.
      ++i;
    } else if (option == "--token-seconds" && hasValue && number(argv[i + 1], 1, 365LL * 24 * 3600, value)) {
      // The upper limit is 365 days, or 31,536,000 seconds, which fits an int.
      options.tokenSeconds = static_cast<int>(value);
      ++i;
    } else if (option == "--refresh-token-days" && hasValue && number(argv[i + 1], 1, 36500, value)) {
      options.refreshTokenDays = static_cast<int>(value);
      ++i;
    } else if (option == "--project-id" && hasValue) {
      options.projectId = argv[++i];
    } else if (option == "--keep-alive-ms" && hasValue && number(argv[i + 1], 10, 3600000, value)) {
      // Accepted from 10 milliseconds up to one hour.
      options.keepAlive = std::chrono::milliseconds(value);
      ++i;
    } else if (option == "--threads" && hasValue && number(argv[i + 1], 1, 64, value)) {
      // Zero is refused here; leaving the option out keeps the default of 0, which lets the server
      // choose the number.
      options.threads = static_cast<int>(value);
      ++i;
    } else if (option == "--header-ms" && hasValue && number(argv[i + 1], 100, 3600000, value)) {
      // The header, body and idle times share the same limits, from 100 milliseconds to one hour.
      options.headerTimeout = std::chrono::milliseconds(value);
      ++i;
    } else if (option == "--body-ms" && hasValue && number(argv[i + 1], 100, 3600000, value)) {
      options.bodyTimeout = std::chrono::milliseconds(value);
      ++i;
    } else if (option == "--idle-ms" && hasValue && number(argv[i + 1], 100, 3600000, value)) {
      options.idleTimeout = std::chrono::milliseconds(value);
      ++i;
    } else if (option == "--max-per-peer" && hasValue && number(argv[i + 1], 0, 1000000, value)) {
      // Unlike --threads, this accepts 0, which has a meaning of its own: no cap.
      options.maxConnectionsPerPeer = static_cast<int>(value);
      ++i;
    } else if (option == "--allow-origin" && hasValue) {
      // Adds to the list instead of replacing it, so the option can be given several times.
      options.allowedOrigins.push_back(argv[++i]);
    } else {
      // The hint about a value appears when the option starts with "--" and is the last argument.
      // A lone "--port" gets it; "--port 99999" does not, because a value was there but out of
      // range.
      std::fprintf(stderr, "nibblebox-server: cannot understand %s%s\n", option.c_str(),
                   hasValue || option.rfind("--", 0) != 0 ? "" : " (it needs a value)");
      usage(stderr);
      return 2;
    }
  }
  // Checked after the loop, so --data may stand anywhere and --help works without it.
  if (options.dataDir.empty()) {
    std::fprintf(stderr, "nibblebox-server: --data DIR is needed\n");
    usage(stderr);
    return 2;
  }

  // Every open connection holds a descriptor: take all the system lets this program have.
  rlimit files{};
  // Raises the soft limit to the hard one, which needs no special rights. If either call fails,
  // the server simply runs with the limit it already has.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // The signals are taken by this thread alone, so the server's threads run undisturbed.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before the server is created: new threads inherit the mask of the thread that starts
  // them. Otherwise a signal could reach a server thread, and its default action would end the
  // process without stop(). sigwait() below also needs the signals blocked, and one that arrives
  // during start-up stays pending until it is called.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Also covers this program's own output: writing to a pipe whose reader has gone gives an error
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  nibblebox::server::Server server(options);
  if (!server.start()) return 1;
  // Printed after start(), since with port 0 the real port is not known before then.
  std::printf("nibblebox-server: listening on %s\n", server.baseUrl().c_str());
  // Into a pipe or a file, stdout is buffered in blocks; without the flush, a program waiting for
  // this line would get nothing while main() sleeps below.
  std::fflush(stdout);
  int received = 0;
  // Sleeps until SIGINT or SIGTERM arrives. As the signal is taken here and not in a handler, the
  // code after it may call any function, not just those allowed in a signal handler.
  sigwait(&stopSignals, &received);
  // Written to stderr, so stdout carries the address line and nothing after it.
  std::fprintf(stderr, "nibblebox-server: stopping (%s)\n", strsignal(received));
  // Closes the connections and the database before main() returns; the destructor's second call
  // does no harm.
  server.stop();
  return 0;
}
