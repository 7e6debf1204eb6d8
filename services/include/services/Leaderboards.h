#pragma once
// The game's client of the leaderboards (Play-Games-like REST): a 32-bit score submitted to a
// board by id, and a board's best entries with the player's own. Signed in by the cloud id
// token. Answers come on the main thread on a later frame, never inside the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/Future.h"
#include "services/IdTokens.h"

namespace services {

struct ScoreEntry {
  std::string playerId;
  std::string displayName;
  long long rank = 0;  // 1 = the best
  std::int32_t score = 0;
};

struct ScoresPage {
  ServiceError error = ServiceError::None;
  std::string message;           // why not, when error is set
  std::vector<ScoreEntry> top;   // best first
  bool hasPlayer = false;        // the signed-in player has an entry
  ScoreEntry player;
  long long numScores = 0;
};

struct LeaderboardsOptions {
  std::string leaderboardsUrl;  // the root serving /games/v1/...
  double timeoutSeconds = 15;
};

class Leaderboards {
 public:
  using Submitted = std::function<void(ServiceError error, const std::string& message)>;
  using Read = std::function<void(const ScoresPage& page)>;

  // `tokens` must outlive the client.
  Leaderboards(LeaderboardsOptions options, IdTokens* tokens);
  ~Leaderboards();
  Leaderboards(const Leaderboards&) = delete;
  Leaderboards& operator=(const Leaderboards&) = delete;

  void submit(const std::string& boardId, std::int32_t score, Submitted done = {});
  void read(const std::string& boardId, int maxResults, Read done);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl;
};

// A reply to a read turned into a page; a page with BadReply and the reason when it is not the
// protocol's shape. Public for the tests of odd replies.
ScoresPage parseScores(const std::string& body);

}  // namespace services
