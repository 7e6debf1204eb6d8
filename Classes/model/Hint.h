#pragma once
// The swap the play scene points out to a player who has waited a while: one that makes a run
// of four or more, which earns points, the one worth most among them; only when no swap makes
// such a run, the run that costs least.

#include <optional>

#include "Level.h"
#include "Swap.h"

class Hint {
 public:
  Hint() = delete;

  struct Choice {
    Swap swap;
    int longestRun;  // the longest run the swap makes, 3 or more
    int value;       // what its runs are worth in their first removal
  };

  // Empty when the board has no possible swap (the level's list of them is brought up to date
  // with the board first). Ties go to the first swap in the model's order:
  // a hint draws no random number, so showing one never changes the boards a seed deals.
  // The board is as it was afterwards.
  static std::optional<Choice> choose(Level& level);
  // The longest run this swap makes on the board as it is (0 for none); the board is as it
  // was afterwards.
  static int longestRun(Level& level, const Swap& swap);
};
