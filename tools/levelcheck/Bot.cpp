#include "Bot.h"

#include <climits>
#include <vector>

#include "Level.h"

namespace levelcheck {

std::uint64_t BotRandom::next() {
  // splitmix64
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

void BestPick::offer(int candidateValue, int candidateIndex, BotRandom& random) {
  if (candidateValue > value) {
    value = candidateValue;
    index = candidateIndex;
    ties = 1;
  } else if (candidateValue == value && random.below(++ties) == 0) {
    index = candidateIndex;
  }
}

int valueOfRuns(const Run* runs, int count, const BotView& view) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    value += Level::expectedScore(runs[i].length, i + 1);
    if (runs[i].length > 3 && view.collectableOpen && runs[i].kind == view.collectableKind) value += view.collectBonus;
  }
  return value;
}

namespace {

// The moves that can see a change made by the move s: a run through a cell of such a move lies
// in that cell's row or column, so one of its cells shares a row with a cell of s at most four
// columns away, or a column at most four rows away (runs longer than five are rare enough to
// ignore). Every move is listed once, by its left or lower cell.
class NearMoves {
 public:
  explicit NearMoves(const Move& s) {
    const int columns[2] = {s.columnA, s.columnB}, rows[2] = {s.rowA, s.rowB};
    for (int i = 0; i < 2; ++i) {
      for (int d = -4; d <= 4; ++d) {
        addAround(columns[i] + d, rows[i]);
        addAround(columns[i], rows[i] + d);
      }
    }
  }
  const Move* begin() const { return moves; }
  const Move* end() const { return moves + count; }

 private:
  // Every move that has the cell (column, row) as one of its two cells.
  void addAround(int column, int row) {
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return;
    add(column, row, true);
    add(column - 1, row, true);
    add(column, row, false);
    add(column, row - 1, false);
  }
  void add(int column, int row, bool sideways) {
    const int toColumn = sideways ? column + 1 : column;
    const int toRow = sideways ? row : row + 1;
    if (column < 0 || row < 0 || toColumn >= kColumns || toRow >= kRows) return;
    const int id = (row * kColumns + column) * 2 + (sideways ? 0 : 1);
    if (seen[id]) return;
    seen[id] = true;
    moves[count++] = Move{column, row, toColumn, toRow};
  }

  bool seen[kColumns * kRows * 2] = {};
  Move moves[kColumns * kRows * 2];
  int count = 0;
};

}  // namespace

BotChoice chooseMove(LightBoard& board, const BotView& view, BotRandom& random) {
  const std::vector<Move> moves = board.candidateMoves();
  if (moves.empty()) return BotChoice{Move{-1, -1, -1, -1}, 0, false};

  std::vector<int> values(moves.size(), 0);
  std::vector<bool> makesRun(moves.size(), false);
  BestPick matching;
  Run runs[4];
  for (size_t i = 0; i < moves.size(); ++i) {
    const int count = board.runsAfter(moves[i], runs);
    if (count == 0) continue;
    makesRun[i] = true;
    values[i] = valueOfRuns(runs, count, view);
    matching.offer(values[i], static_cast<int>(i), random);
  }
  if (matching.index >= 0 && matching.value > 0) {
    return BotChoice{moves[static_cast<size_t>(matching.index)], matching.value, true};
  }

  // Nothing pays now: look one swap ahead from every swap that makes no run. A swap that makes
  // no run leaves the rest of the board as it is, so only the swaps near it can change.
  BestPick setup;
  for (size_t s = 0; s < moves.size(); ++s) {
    if (makesRun[s]) continue;
    board.exchange(moves[s]);
    int best = INT_MIN;
    for (const Move& next : NearMoves(moves[s])) {
      const std::int8_t kind = board.at(next.columnA, next.rowA);
      const std::int8_t other = board.at(next.columnB, next.rowB);
      if (kind <= 0 || other <= 0 || other == kind) continue;
      const int count = board.runsAfter(next, runs);
      if (count > 0) best = std::max(best, valueOfRuns(runs, count, view));
    }
    board.exchange(moves[s]);
    if (best > 0) setup.offer(best, static_cast<int>(s), random);
  }
  if (setup.index >= 0) return BotChoice{moves[static_cast<size_t>(setup.index)], 0, false};

  if (matching.index >= 0) return BotChoice{moves[static_cast<size_t>(matching.index)], matching.value, true};

  const Move idle = moves[static_cast<size_t>(random.below(static_cast<int>(moves.size())))];
  return BotChoice{idle, 0, false};
}

}  // namespace levelcheck
