/*
 * Runs a turn as a state machine: next() plays the stage held in coming and sets the one after it.
 * Only Removal branches, to Fall when runs came off and to End when none did. play() drives the
 * same steps to the finish and adds up the results.
 */
#include "Turn.h"

#include <utility>

// coming is initialised from allowed, so allowed must stay declared before it in the class.
Turn::Turn(Level& level, const Swap& swap)
    : level(level), swap(swap), allowed(level.allowsSwap(swap)), coming(allowed ? Stage::Swap : Stage::Over) {}

Turn::Step Turn::next() {
  Step step;
  switch (coming) {
    case Stage::Swap:
      step.kind = StepKind::Swap;
      level.performSwap(swap);
      coming = Stage::Removal;
      break;
    case Stage::Removal:
      step.kind = StepKind::Removal;
      step.chains = level.removeMatches();
      // A still board ends the turn; otherwise what the runs left empty is filled again.
      coming = step.chains.empty() ? Stage::End : Stage::Fall;
      break;
    case Stage::Fall:
      step.kind = StepKind::Fall;
      step.columns = level.fillHoles();
      coming = Stage::Refill;
      break;
    case Stage::Refill:
      step.kind = StepKind::Refill;
      step.columns = level.topUpCookies();
      // New pieces may line up with what is there: the board is looked at again.
      coming = Stage::Removal;
      break;
    case Stage::End:
      step.kind = StepKind::End;
      level.resetComboMultiplier();
      level.detectPossibleSwap();
      coming = Stage::Over;
      break;
    case Stage::Over:
      break;
  }
  return step;
}

Turn::Played Turn::play(Level& level, const Swap& swap) {
  Turn turn(level, swap);
  Played played;
  played.allowed = turn.isAllowed();
  while (!turn.isOver()) {
    Step step = turn.next();
    // The closing Removal has no chains and is not counted: Swap, Removal, Fall, Refill, Removal,
    // End gives removals 1.
    if (step.kind == StepKind::Removal && !step.chains.empty()) {
      ++played.removals;
      for (const auto& chain : step.chains) {
        played.score += chain->getScore();
        played.collected += chain->getCollectableScore();
      }
    }
    // Moved only after the totals above have read step.chains.
    played.steps.push_back(std::move(step));
  }
  return played;
}
