#pragma once
// The leaderboards of this device alone: the best score submitted to each board is kept in the
// settings store under "kLeaderboardBest_" + board id, so each board lists one entry, the
// player's, with this device's best. A lower score than the kept best leaves the best.

#include "services/LeaderboardProvider.h"

class LocalLeaderboard : public LeaderboardProvider {
 public:
  static constexpr const char* keyPrefix = "kLeaderboardBest_";
  static constexpr const char* playerName = "You";

  void submit(const std::string& boardId, std::int32_t score) override;
  void read(const std::string& boardId, int count, ReadCallback done) override;

  static std::string keyFor(const std::string& boardId) { return keyPrefix + boardId; }
};
