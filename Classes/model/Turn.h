#pragma once
// One turn on the board. The player's swap, then the runs on the board are removed and scored,
// the pieces above fall into the emptied cells and new pieces drop in at the top, again and
// again until the board holds no run; the turn ends by resetting the combo multiplier and
// looking for the possible swaps again.
//
// Each step changes the model at once and says what it did. The play scene asks for the steps
// one at a time and animates each before it asks for the next; the level checker, the
// benchmarks and the tests play a whole turn with play(). Either way the model is called in the
// same order, so a seed deals the same pieces and draws the same scores.

#include <vector>

#include "Level.h"
#include "Swap.h"

class Turn {
 public:
  enum class StepKind { Swap, Removal, Fall, Refill, End };

  struct Step {
    StepKind kind = StepKind::End;
    // Removal: the runs taken off, horizontal ones first, each already scored with the combo
    // multiplier it had; empty when the board is still, after which the turn ends.
    Level::ChainList chains;
    // Fall: the pieces that moved down, a list per changed column, lowest first.
    // Refill: the new pieces, a list per changed column, highest first.
    Level::ColumnLists columns;
  };

  // A whole turn as play() played it.
  struct Played {
    bool allowed = false;     // false: the swap was refused, the board is as it was
    std::vector<Step> steps;  // Swap, then Removal, Fall, Refill again and again, the still Removal, End
    int score = 0;            // what its chains scored, runs of three counting against it
    int collected = 0;        // its runs of four or more of the collectable kind
    int removals = 0;         // removals that took runs off
  };

  // A turn of this swap on the board of this level, which must outlive it. Nothing is played
  // before next(); a swap the level does not allow (Level::allowsSwap) makes a turn that is
  // over at once and plays nothing.
  Turn(Level& level, const Swap& swap);

  bool isAllowed() const { return allowed; }
  // The End step has been played, or the swap was refused.
  bool isOver() const { return coming == Stage::Over; }
  // Plays the step that comes next and returns it. Once the turn is over it plays nothing and
  // returns an End step.
  Step next();

  // Plays the whole turn.
  static Played play(Level& level, const Swap& swap);

 private:
  enum class Stage { Swap, Removal, Fall, Refill, End, Over };

  Level& level;
  Swap swap;
  bool allowed;
  Stage coming;
};
