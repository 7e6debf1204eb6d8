#pragma once
// The swap a player who scans the board for matches makes: of the possible swaps, the one whose
// runs are worth most in their first removal; on a board without any, the exchange of two
// neighbours that a player makes to go on (any two neighbours may be swapped, run or not). The
// program's autoplay bot plays with it, the level checker's casual player is it, and a test that
// needs a level played through its screens can use it.

#include <optional>

#include "Level.h"
#include "Swap.h"

class SwapChooser {
 public:
  SwapChooser() = delete;

  // What the runs a swap makes would be worth in its first removal: a run of three costs, longer
  // runs earn (about 95 a piece past the third), runs of the collectable kind earn more. The
  // board is as it was afterwards.
  static int valueOfSwap(Level& level, const Swap& swap);
  // The possible swap worth most in its first removal; ties are drawn from the shared
  // generator, so a seed replays a game. The level must have a possible swap.
  static const Swap& bestSwap(Level& level);
  // The player's move: bestSwap when the board has a possible swap; otherwise an exchange of two
  // neighbouring pieces drawn from the shared generator (of two different kinds when the board
  // has such a pair, since swapping two alike changes nothing). Empty only on a board without
  // two neighbouring pieces.
  static std::optional<Swap> chooseSwap(Level& level);
};
