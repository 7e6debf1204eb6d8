#pragma once
// Where leaderboard scores go and where they are read back from. This device's own store of
// bests is the default (LocalLeaderboard); a server's provider plugs in behind the same calls.
//
// Reads are asynchronous for every provider: the answer comes on the main thread, on a later
// frame, never inside the call, so the overlay has one path for a store and for a network.
// It sits with the service clients so that both the overlay and the server's provider see it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct LeaderboardEntry {
  int rank = 0;  // 1 = the best
  std::string name;
  std::int32_t score = 0;
  bool isPlayer = false;  // the entry of the player on this device
};

struct LeaderboardPage {
  bool ok = false;      // false: the board could not be read (entries are then empty)
  std::string problem;  // why not, for the log; empty when ok
  std::vector<LeaderboardEntry> top;  // best first, at most the count asked for
  bool hasPlayer = false;             // the player has an entry on the board
  LeaderboardEntry player;            // meaningful when hasPlayer; may also be in `top`
};

class LeaderboardProvider {
 public:
  using ReadCallback = std::function<void(const LeaderboardPage& page)>;
  virtual ~LeaderboardProvider() = default;

  // Sends one score to a board; the outcome is not reported back.
  virtual void submit(const std::string& boardId, std::int32_t score) = 0;
  // The board's best `count` entries and the player's own; `done` is called once, on the main
  // thread, on a later frame.
  virtual void read(const std::string& boardId, int count, ReadCallback done) = 0;
};
