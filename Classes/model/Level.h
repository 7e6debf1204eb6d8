#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Array2D.h"
#include "Chain.h"
#include "Cookie.h"
#include "Swap.h"
#include "Tiles.h"

// The board model of one level: its shape and goals from the level file, the grid of pieces,
// the possible swaps and the combo multiplier. Column 0 is the leftmost column, row 0 the
// bottom row; pieces fall towards row 0.
class Level {
 public:
  using CookieGrid = Array2D<std::shared_ptr<Cookie>>;
  using TileGrid = Array2D<std::shared_ptr<Tiles>>;
  using ChainList = std::vector<std::shared_ptr<Chain>>;
  // One list per column that changed, in column order.
  using ColumnLists = std::vector<std::vector<std::shared_ptr<Cookie>>>;

  static constexpr int numColumns = 9;
  static constexpr int numRows = 9;
  // A shape on which no swap can ever make a run would otherwise be refilled for ever.
  static constexpr int maximumShuffleAttempts = 1000;
  // Level files are a few hundred bytes; anything near this is not a level.
  static constexpr std::size_t maximumFileBytes = 64 * 1024;

  // Shares the two 9 by 9 grids made by the caller and reads the level file
  // (for example "Levels/Level_1.json", relative to the asset root).
  Level(std::shared_ptr<CookieGrid> cookies, std::shared_ptr<TileGrid> tiles, const std::string& fileName);
  ~Level();
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  void init(const std::string& fileName);
  // Reads a level file given as text; `fileName` names it in getError() and the log.
  void initFromText(const std::string& text, const std::string& fileName);
  // False when the level file could not be used; getError() then says which file and why,
  // the board has no cells and every goal is 0.
  bool isValid() const { return error.empty(); }
  const std::string& getError() const { return error; }

  std::shared_ptr<Tiles> tileAtColumn(int column, int row) const;
  std::shared_ptr<Cookie> cookieAtColumn(int column, int row) const;

  int getTargetScore() const { return targetScore; }
  int getMaxiumMoves() const { return maximumMoves; }
  int getTime() const { return time; }
  int getCollectableTarget() const { return collectableTarget; }
  bool hasTimer() const { return isTimed; }
  int getComboMultiplier() const { return comboMultiplier; }
  const std::vector<Swap>& getPossibleSwaps() const { return possibleSwaps; }
  // The piece grid itself, for tests and tools that lay out a board by hand.
  const std::shared_ptr<CookieGrid>& getCookieGrid() const { return cookies; }

  // Fills every cell with a new piece so that no run of three forms; returns the new pieces
  // (a plain list) from the bottom-left cell, row by row.
  std::shared_ptr<CookieGrid> createInitialCookies();
  // Fills the board until at least one possible swap exists and returns the last filling.
  // After maximumShuffleAttempts fillings without one it logs and gives up: the board is
  // filled but getPossibleSwaps() is empty.
  std::shared_ptr<CookieGrid> shuffle();

  // Possible swaps and runs.
  void detectPossibleSwap();
  // Whether the piece at (column, row) is in a run of three or more; false for an empty cell.
  bool hasChainAt(int column, int row) const;
  ChainList detectHorizontalMatches() const;
  ChainList detectVerticalMatches() const;
  // Finds every run, empties its cells and scores it; horizontal chains first.
  ChainList removeMatches();
  void removeCookies(const ChainList& chains);

  // The swaps a player may make: two pieces in neighbouring cells (sharing a side) of the board,
  // each where the grid holds it. Whether the swap makes a run does not matter.
  static bool areNeighbours(int columnA, int rowA, int columnB, int rowB);
  bool allowsSwap(const Swap& swap) const;
  // The swap of the piece in the first cell with the piece in the second, when allowed.
  std::optional<Swap> swapBetween(int columnA, int rowA, int columnB, int rowB) const;

  // Scoring, falling and refill.
  void performSwap(const Swap& swap);
  void calculateScores(const ChainList& chains);
  // A run of exactly three costs runOfThreeCost times the multiplier; a longer one earns a draw
  // from longRunLowest..longRunHighest per piece past the third, times the multiplier.
  static constexpr int runOfThreeCost = 15;
  static constexpr int longRunLowest = 90;
  static constexpr int longRunHighest = 100;
  // What a run of this length (three or more) scores at this multiplier on average, the draw
  // taken at the middle of its range: what the players' estimates of a swap go by.
  static constexpr int expectedScore(int length, int multiplier) {
    return length <= 3 ? -runOfThreeCost * multiplier : (longRunLowest + longRunHighest) / 2 * (length - 3) * multiplier;
  }
  void resetComboMultiplier() { comboMultiplier = 1; }
  ColumnLists fillHoles();
  ColumnLists topUpCookies();

 private:
  bool isCell(int column, int row) const { return static_cast<bool>(tiles->at(column, row)); }
  const std::shared_ptr<Cookie>& pieceAt(int column, int row) const { return cookies->at(column, row); }
  bool hasKindAt(int column, int row, const CookieType& kind) const;
  void exchange(int columnA, int rowA, int columnB, int rowB);
  ChainList detectMatches(bool horizontal) const;
  void refuse(const std::string& why);

  std::shared_ptr<CookieGrid> cookies;
  std::shared_ptr<TileGrid> tiles;
  int targetScore = 0;
  int maximumMoves = 0;
  bool isTimed = false;
  int time = 0;
  int collectableTarget = 0;
  int comboMultiplier = 1;
  std::vector<Swap> possibleSwaps;
  std::string error;  // empty while the level is usable
};
