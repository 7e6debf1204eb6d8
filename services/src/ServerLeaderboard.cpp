/*
 * Passes scores on to `boards` and turns each page that comes back into a LeaderboardPage, which
 * reaches the caller's callback with the rows or with the reason there are none.
 */
#include "services/ServerLeaderboard.h"

namespace services {

void ServerLeaderboard::submit(const std::string& boardId, std::int32_t score) { boards.submit(boardId, score); }

void ServerLeaderboard::read(const std::string& boardId, int count, ReadCallback done) {
  boards.read(boardId, count, [count, done](const ScoresPage& scores) {
    LeaderboardPage page;
    page.ok = scores.error == ServiceError::None;
    page.problem = scores.message;
    if (page.ok) {
      auto convert = [&scores](const ScoreEntry& e) {
        LeaderboardEntry out;
        // A rank beyond the range of int stops at its maximum instead of wrapping.
        out.rank = e.rank > 0x7fffffff ? 0x7fffffff : int(e.rank);
        out.name = e.displayName;
        out.score = e.score;
        out.isPlayer = scores.hasPlayer && e.playerId == scores.player.playerId;
        return out;
      };
      // A count of 0 or less gives no rows.
      for (const ScoreEntry& e : scores.top)
        if (int(page.top.size()) < count) page.top.push_back(convert(e));
      page.hasPlayer = scores.hasPlayer;
      if (scores.hasPlayer) page.player = convert(scores.player);
    }
    done(page);
  });
}

}  // namespace services
