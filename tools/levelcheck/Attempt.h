#pragma once
// One attempt at a level, played on the real model the way the play scene plays it.

#include <cstdint>
#include <string>
#include <vector>

#include "LevelRules.h"

namespace levelcheck {

// How a level's limit runs out. Moves are counted at the end of each turn; a timed level's clock
// ticks once a second while the player thinks and stands still while a turn resolves, so only
// thinking time counts.
struct Limits {
  bool timed = false;
  int limit = 0;                // moves, or seconds
  double secondsPerMove = 2.5;  // clock time the player spends before each move of a timed level
  // A count step that uses up the limit with the targets met (the last move, or the tick after
  // "0:00") wins with one star; false makes it a loss.
  bool lastStepWins = true;

  // Whether the k-th move (from 1) can still be made.
  bool canMove(int k) const;
  // What the counter shows when the level is judged after the k-th move: moves left, or the
  // seconds left at the clock's next tick.
  int leftAfter(int k) const;
  // Whether targets met after the k-th move win the level.
  bool winsAfter(int k) const;
  // Stars of a win after the k-th move, as the game gives them.
  int starsAfter(int k) const;
  // The limit as the game's rules see it (no targets).
  LevelRules::Goals goals() const;
};

// Who plays the attempt.
//  - Casual: a person scanning the board for matches, the program's autoplay bot. Only swaps
//    that make a run, the one worth most at once (SwapChooser, ties from the game's generator,
//    so an attempt replays the bot's game of the same seed); a swap without a run only on a
//    board without a matching swap. Slower at the clock.
//  - Middle: a player who knows that runs of three cost (MiddleBot.h): runs of four or more
//    first, the set-ups it sees, else the cheapest run.
//  - Expert: the checker's own bot (Bot.h), which also sets runs up with swaps that make none.
enum class Player { Casual, Middle, Expert };
constexpr int numberOfPlayers = 3;

const char* playerName(Player player);

struct AttemptOptions {
  Player player = Player::Expert;
  double secondsPerMove = 2.5;
  bool lastStepWins = true;
  bool stopAtWin = true;   // false plays every move the limit allows (for setting targets)
  int collectBonus = 400;  // see BotView; the middle player's and the expert's
};

// The clock a casual player's move takes in a timed level: a person looks for a match longer
// than the expert's default of 2.5 s.
constexpr double casualSecondsPerMove = 3.5;
// The middle player's, between the two.
constexpr double middleSecondsPerMove = 3.0;

// The options make levels checks with: each player's own clock, stopping at the win.
AttemptOptions checkOptions(Player player);

struct TurnPoint {
  int score = 0;
  int collected = 0;
};

struct AttemptResult {
  bool loaded = false;  // false: the level file could not be used
  bool won = false;
  int stars = 0;          // 1 to 3 when won
  int left = 0;           // moves or seconds left at the win
  int score = 0;          // at the end of the attempt
  int collected = 0;      // collectable runs at the end of the attempt
  int moves = 0;          // moves made
  int deadBoards = 0;     // turns that ended on a board with no possible swap
  int collectableKind = 0;
  std::vector<TurnPoint> trajectory;  // after each move, when not stopping at the win

  std::string serialise() const;
  static bool parse(const std::string& text, AttemptResult& out);
};

// Plays one attempt at the level file (relative to the asset root) with this seed: the game's
// generator is seeded with it, so the casual player's attempt is the game the program's
// autoplay bot plays with --seed of the same number. The progress store must point at a
// writable directory of the checker's own.
AttemptResult playAttempt(const std::string& levelFile, std::uint64_t seed, const AttemptOptions& options);

// The seed of one attempt, the same whatever else runs.
std::uint64_t attemptSeed(std::uint64_t baseSeed, int level, int attempt);

}  // namespace levelcheck
