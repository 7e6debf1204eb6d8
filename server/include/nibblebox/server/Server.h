#pragma once
// The game server: the cloud database with its event streams, sign-in, the social provider and
// the leaderboards, served over HTTP from one process. The program nibblebox-server wraps it;
// the game and the tests run it in their own process.
//
//   nibblebox::server::ServerOptions options;
//   options.dataDir = "/tmp/my-server";          // created if missing, owner-only
//   nibblebox::server::Server server(options);
//   if (!server.start()) { puts(server.lastError().c_str()); }
//   ... http://127.0.0.1:<server.port()>/ ...
//   server.stop();                                // also done by the destructor
//
// Running it inside another program: nothing about signals is needed. The server's threads block
// SIGPIPE, so a client that goes away while the server writes to it costs that connection only,
// even if the program sets SIGPIPE back to its default after start(). Every connection is served
// by the same few threads (`threads`), so thousands of open event streams cost memory only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nibblebox::server {

struct ServerOptions {
  int port = 0;                             // 0: a free port, read back with Server::port()
  std::string bindAddress = "127.0.0.1";    // loopback unless the operator opens it to a LAN
  std::string dataDir;                      // the database file and the token-signing key
  std::string apiKey = "nibblebox-local-key";  // the project key clients send as key=; a setting, not a secret
  int tokenSeconds = 3600;                  // lifetime of an id token
  // The hosted project the id tokens name, as iss "https://securetoken.google.com/<id>" and aud
  // "<id>", for clients that check them; empty: the server's own names.
  std::string projectId;
  int refreshTokenDays = 30;                // a refresh token unused this long is refused; the player signs in again
  // Seconds since the epoch for every expiry the server decides (id and refresh tokens, social
  // access tokens, login codes); empty: the system's clock. Tests move their own.
  std::function<int64_t()> clock;
  bool demo = false;                        // seed a few players with friendships, progress and pictures
  std::chrono::milliseconds keepAlive{30000};  // quiet time before an event stream's keep-alive
  int threads = 0;                          // threads that serve every connection; 0: one per core, 2 to 4
  size_t maxBodyBytes = 1 << 20;            // larger request bodies are refused
  // A client that takes longer than this to send a request's headers, or its body, is dropped;
  // a connection kept open between requests is closed after the idle time.
  std::chrono::milliseconds headerTimeout{10000};
  std::chrono::milliseconds bodyTimeout{30000};
  std::chrono::milliseconds idleTimeout{60000};
  int maxConnectionsPerPeer = 64;           // open connections of one client address; 0: no cap
  // Origins of web pages that may call the server from a browser, besides pages served from this
  // machine's loopback addresses ("*": any).
  std::vector<std::string> allowedOrigins;
  // A bearer token (Authorization: Bearer, or auth=) that may read and write every record, for
  // an operator's backups and repairs with the hosted services' command-line tool (it sends
  // "owner" to a local host). Empty: none. Refused by start() unless the server binds to
  // loopback only (127.0.0.1, ::1 or localhost). Compared in constant time, never logged.
  std::string adminToken;
  // One line per call, without a trailing newline; empty: stderr. Never handed a token or key.
  std::function<void(const std::string& line)> log;
  // Told the port as soon as it is bound, on the starting thread, before the database is open:
  // a program that starts the server on a thread of its own can hand the address on at once
  // (requests wait in the listening queue until the server serves).
  std::function<void(int port)> onBound;
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the data directory and starts listening; false (and lastError()) when it cannot.
  bool start();
  // Stops listening, closes every connection at once (open event streams end; clients reconnect
  // to the next server) and closes the database. Safe to call twice.
  void stop();

  int port() const;                // the bound port once started, else 0
  std::string baseUrl() const;     // http://<address>:<port>, what clients are pointed at
  const std::string& lastError() const;
  size_t threadCount() const;      // the threads serving connections
  size_t openConnections() const;  // connections open now, event streams among them

  struct Impl;

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace nibblebox::server
