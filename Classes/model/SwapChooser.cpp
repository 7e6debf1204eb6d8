#include "SwapChooser.h"

#include <vector>

#include "PlayerStats.h"
#include "engine/Random.h"

int SwapChooser::valueOfSwap(Level& level, const Swap& swap) {
  level.performSwap(swap);
  int value = 0;
  auto add = [&value](const Level::ChainList& chains) {
    for (const auto& chain : chains) {
      const int length = static_cast<int>(chain->length());
      value += Level::expectedScore(length, 1);
      if (length > 3 && chain->firstCookie()->getCookieType().getType() == PlayerStats::getCurrentCollectableType()) {
        value += 200;
      }
    }
  };
  add(level.detectHorizontalMatches());
  add(level.detectVerticalMatches());
  level.performSwap(swap);  // and back: the board is as it was
  return value;
}

const Swap& SwapChooser::bestSwap(Level& level) {
  const auto& swaps = level.getPossibleSwaps();
  std::vector<size_t> best;
  int bestValue = 0;
  for (size_t i = 0; i < swaps.size(); ++i) {
    const int value = valueOfSwap(level, swaps[i]);
    if (best.empty() || value > bestValue) {
      best.assign(1, i);
      bestValue = value;
    } else if (value == bestValue) {
      best.push_back(i);
    }
  }
  return swaps[best[static_cast<size_t>(engine::randomInt(0, static_cast<int>(best.size()) - 1))]];
}

std::optional<Swap> SwapChooser::chooseSwap(Level& level) {
  if (!level.getPossibleSwaps().empty()) return bestSwap(level);
  // A dead board: no exchange makes a run, so any one is as good as another to a player who
  // only looks for matches. Pairs are listed left or lower piece first, bottom row first.
  std::vector<Swap> differing, alike;
  for (int row = 0; row < Level::numRows; ++row) {
    for (int column = 0; column < Level::numColumns; ++column) {
      for (const auto& swap : {level.swapBetween(column, row, column + 1, row), level.swapBetween(column, row, column, row + 1)}) {
        if (!swap) continue;
        (swap->cookieB->getCookieType() != swap->cookieA->getCookieType() ? differing : alike).push_back(*swap);
      }
    }
  }
  const std::vector<Swap>& pool = differing.empty() ? alike : differing;
  if (pool.empty()) return std::nullopt;
  return pool[static_cast<size_t>(engine::randomInt(0, static_cast<int>(pool.size()) - 1))];
}
