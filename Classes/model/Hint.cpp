#include "Hint.h"

#include <algorithm>

#include "SwapChooser.h"

int Hint::longestRun(Level& level, const Swap& swap) {
  level.performSwap(swap);
  unsigned longest = 0;
  for (const auto& chains : {level.detectHorizontalMatches(), level.detectVerticalMatches()}) {
    for (const auto& chain : chains) longest = std::max(longest, chain->length());
  }
  level.performSwap(swap);  // and back
  return static_cast<int>(longest);
}

std::optional<Hint::Choice> Hint::choose(Level& level) {
  // The board as it is now: a list left from before a hand-made or refilled board would name
  // pieces that are no longer where it says.
  level.detectPossibleSwap();
  std::optional<Choice> best;
  // A run of four earns and teaches the scoring; a run of three only costs, whatever else it
  // clears, so any four comes first and the value ranks within each group.
  auto better = [](const Choice& a, const Choice& b) {
    const bool fourA = a.longestRun >= 4, fourB = b.longestRun >= 4;
    if (fourA != fourB) return fourA;
    return a.value > b.value;
  };
  for (const Swap& swap : level.getPossibleSwaps()) {
    const Choice candidate{swap, longestRun(level, swap), SwapChooser::valueOfSwap(level, swap)};
    if (candidate.longestRun < 3) continue;  // the model's list holds only swaps that make a run
    if (!best || better(candidate, *best)) best = candidate;
  }
  return best;
}
