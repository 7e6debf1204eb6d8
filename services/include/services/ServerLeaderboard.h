#pragma once
// The leaderboard overlay's provider backed by the game server's boards: submit sends the score
// with the player's sign-in and forgets it; read turns the server's page into the overlay's.
// Installed with GameServices::setProvider once the player is signed in.

#include "services/LeaderboardProvider.h"
#include "services/Leaderboards.h"

namespace services {

class ServerLeaderboard : public LeaderboardProvider {
 public:
  // `boards` must outlive the provider.
  explicit ServerLeaderboard(Leaderboards& boards) : boards(boards) {}
  void submit(const std::string& boardId, std::int32_t score) override;
  void read(const std::string& boardId, int count, ReadCallback done) override;

 private:
  Leaderboards& boards;
};

}  // namespace services
