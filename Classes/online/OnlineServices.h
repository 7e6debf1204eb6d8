#pragma once
// The game's connection to its online services: the social network, the cloud sign-in, the
// realtime database and the leaderboards, as clients of services/ made from the configured
// endpoints (ServicesConfig). Connected once at the application start; until then, and after a
// reset of the engine's context, current() is null and the game plays offline.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/Database.h"
#include "services/Endpoints.h"
#include "services/Leaderboards.h"
#include "services/SignIn.h"
#include "services/Social.h"

class OnlineServices {
 public:
  // Builds the clients; their sessions are kept in files of `dataDir`. Replaces the clients of an
  // earlier connect.
  static OnlineServices& connect(const services::Endpoints& endpoints, const std::string& dataDir,
                                 std::function<bool(const std::string& url)> openBrowser);
  static OnlineServices* current();
  static void disconnect();

  services::Social& social() { return *socialClient; }
  services::SignIn& signIn() { return *signInClient; }
  services::Database& database() { return *databaseClient; }
  services::Leaderboards& leaderboards() { return *boardsClient; }
  const services::Endpoints& endpoints() const { return where; }

  // Keeps a write that nobody waits for going to its end (a future dropped would cancel it);
  // a failure is logged with `what` on the frame it ends.
  void sendAndForget(services::Future write, const std::string& what);
  // Writes the JSON value `json` at `path`, never waited for. Writes to one path arrive in the
  // order they were asked for: requests travel side by side, so the next one leaves when the
  // one before has its answer, and of those still waiting only the last is sent (what the
  // place must end up holding). A failure is logged. A write that gets no answer (the server
  // down or out of reach) is kept, and from then on every write waits: once the connection
  // probe finds the server again, the latest value of each place is sent, in the order they
  // were asked for.
  void writeInOrder(const std::string& path, const std::string& json);
  // Some write is on its way or waits for its turn (not counting those kept while the server
  // is out of reach).
  bool hasWritesUnderWay() const;

  ~OnlineServices();

 private:
  OnlineServices() = default;
  services::Endpoints where;
  std::unique_ptr<services::SignIn> signInClient;
  std::unique_ptr<services::Social> socialClient;
  std::unique_ptr<services::Database> databaseClient;
  std::unique_ptr<services::Leaderboards> boardsClient;
  struct Unawaited {
    services::Future write;
    std::string what;
  };
  std::vector<Unawaited> unawaited;
  struct InOrder {
    services::Future inFlight;
    std::string sent;           // what inFlight carries
    std::uint64_t sentTurn = 0;
    bool waiting = false;
    std::string next;
    std::uint64_t turn = 0;     // when `next` was asked for; waiting places leave in this order
  };
  std::map<std::string, InOrder> inOrder;
  std::uint64_t turns = 0;
  // A write went unanswered at `unansweredAt`: the writes wait for the probe to find the
  // server, asked at most once a second.
  bool outOfReach = false;
  std::chrono::steady_clock::time_point unansweredAt;
  std::chrono::steady_clock::time_point probeAskedAt;
  bool checkScheduled = false;
  // Sends what waits for its place, keeps the writes that went unanswered, logs the writes that
  // ended badly and lets the ended go.
  void followWrites();
  bool serverAnswersAgain();
  void checkNextFrame();
};
