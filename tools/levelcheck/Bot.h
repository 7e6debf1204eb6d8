#pragma once
// The checker's player. It looks at the board as a player does (the kinds of the pieces on it,
// never the pieces still to come) and picks one swap per turn:
//
// 1. the swap whose first removal scores best, if that is worth anything: a run of three costs
//    15 points times the combo multiplier, a run of n >= 4 earns about 95 x (n - 3) times it,
//    and while the collectable goal is open a run of four or more of the collectable kind is
//    worth collectBonus more;
// 2. otherwise a swap that makes no run but sets up the best such swap for the next turn;
// 3. otherwise the matching swap that costs least, to stir the board;
// 4. on a board with no matching swap at all, a swap that makes no run.
// Ties are broken by the bot's own generator, seeded per attempt, so a seed replays the game.

#include <climits>
#include <cstdint>

#include "Board.h"

namespace levelcheck {

struct BotView {
  int collectableKind = 0;       // 1 to 6
  bool collectableOpen = false;  // the collectable goal is not met yet
  int collectBonus = 400;        // points a collectable run is worth to the bot on top of its score
};

// What the bot makes of one move.
struct BotChoice {
  Move move;
  int value = 0;       // the bot's estimate of the first removal
  bool makesRun = false;
};

// Small, fast and independent of the game's generator, so the bot's choices do not shift the
// model's draws.
class BotRandom {
 public:
  explicit BotRandom(std::uint64_t seed) : state(seed) {}
  std::uint64_t next();
  // Uniform in [0, bound).
  int below(int bound) { return bound <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }

 private:
  std::uint64_t state;
};

// Picks uniformly among the candidates that share the best value.
struct BestPick {
  int value = INT_MIN;
  int index = -1;  // -1 until a candidate is offered
  int ties = 0;
  void offer(int candidateValue, int candidateIndex, BotRandom& random);
};

// The estimated score of a list of runs from one removal, the first at multiplier 1.
int valueOfRuns(const Run* runs, int count, const BotView& view);

// The bot's move on this board. A board without any two neighbouring pieces of different kinds
// gives a move with columnA == -1.
BotChoice chooseMove(LightBoard& board, const BotView& view, BotRandom& random);

}  // namespace levelcheck
