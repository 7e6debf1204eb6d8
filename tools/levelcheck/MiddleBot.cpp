/*
 * Picks the middle player's swap in two passes over the candidate moves. The first scores what
 * each swap removes at once; if none makes a long run, the second tries each runless swap on the
 * board, looks for a long run one swap later and takes the swap back. Equal values draw from the
 * shared generator, so the order of the offers is part of what a seed replays.
 */
#include "MiddleBot.h"

#include <vector>

namespace levelcheck {
namespace {

bool hasLongRun(const Run* runs, int count) {
  for (int i = 0; i < count; ++i) {
    if (runs[i].length >= 4) return true;
  }
  return false;
}

// The best value of a run of four or more that a swap moving the piece at (column, row) again
// would make, INT_MIN when none would. The board must hold no run.
int bestLongRunFrom(LightBoard& board, int column, int row, const Move& undo, const BotView& view) {
  const Move around[4] = {{column, row, column + 1, row},
                          {column - 1, row, column, row},
                          {column, row, column, row + 1},
                          {column, row - 1, column, row}};
  int best = INT_MIN;
  Run runs[4];
  for (const Move& next : around) {
    if (next.columnA < 0 || next.rowA < 0 || next.columnB >= kColumns || next.rowB >= kRows) continue;
    // Swapping straight back only restores the board from before the set-up, which had no run.
    // Comparing fields is enough because a Move names its left or lower cell first.
    if (next.columnA == undo.columnA && next.rowA == undo.rowA && next.columnB == undo.columnB &&
        next.rowB == undo.rowB) {
      continue;
    }
    const std::int8_t kind = board.at(next.columnA, next.rowA);
    const std::int8_t other = board.at(next.columnB, next.rowB);
    if (kind <= 0 || other <= 0 || kind == other) continue;
    const int count = board.runsAfter(next, runs);
    // One long run qualifies the swap, but the value covers all its runs: a four followed by a
    // three is worth about 95 - 2 x 15 = 65.
    if (hasLongRun(runs, count)) best = std::max(best, valueOfRuns(runs, count, view));
  }
  return best;
}

}  // namespace

BotChoice chooseMiddleMove(LightBoard& board, const BotView& view, BotRandom& random) {
  const std::vector<Move> moves = board.candidateMoves();
  if (moves.empty()) return BotChoice{Move{-1, -1, -1, -1}, 0, false};

  std::vector<bool> makesRun(moves.size(), false);
  // cheapest takes the long runs too, but it is read only when there were none, so by then it
  // holds just runs of three.
  BestPick longRun, cheapest;
  Run runs[4];
  for (size_t i = 0; i < moves.size(); ++i) {
    const int count = board.runsAfter(moves[i], runs);
    if (count == 0) continue;
    makesRun[i] = true;
    const int value = valueOfRuns(runs, count, view);
    if (hasLongRun(runs, count)) longRun.offer(value, static_cast<int>(i), random);
    cheapest.offer(value, static_cast<int>(i), random);
  }
  if (longRun.index >= 0) return BotChoice{moves[static_cast<size_t>(longRun.index)], longRun.value, true};

  BestPick setup;
  for (size_t s = 0; s < moves.size(); ++s) {
    // Exchanging such a swap would leave a run on the board, which runsAfter does not allow.
    if (makesRun[s]) continue;
    const Move& move = moves[s];
    board.exchange(move);
    const int best = std::max(bestLongRunFrom(board, move.columnA, move.rowA, move, view),
                              bestLongRunFrom(board, move.columnB, move.rowB, move, view));
    // The same exchange again puts the two pieces back before the next candidate is tried.
    board.exchange(move);
    if (best != INT_MIN) setup.offer(best, static_cast<int>(s), random);
  }
  if (setup.index >= 0) return BotChoice{moves[static_cast<size_t>(setup.index)], 0, false};

  if (cheapest.index >= 0) return BotChoice{moves[static_cast<size_t>(cheapest.index)], cheapest.value, true};

  const Move idle = moves[static_cast<size_t>(random.below(static_cast<int>(moves.size())))];
  return BotChoice{idle, 0, false};
}

}  // namespace levelcheck
