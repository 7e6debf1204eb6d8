#pragma once
// A light copy of the board for the bot: the kind in every cell and nothing else, so that the
// bot can try a swap in a few nanoseconds without touching the real model.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Level;

namespace levelcheck {

constexpr int kColumns = 9;
constexpr int kRows = 9;

// An exchange of two neighbouring cells; (columnB, rowB) is the right or upper neighbour.
struct Move {
  int columnA = 0;
  int rowA = 0;
  int columnB = 0;
  int rowB = 0;
};

// One run a swap's first removal would take.
struct Run {
  int length = 0;
  int kind = 0;
};

class LightBoard {
 public:
  static constexpr std::int8_t hole = -1;  // also the frame around the board
  static constexpr std::int8_t empty = 0;

  LightBoard();
  // The level's pieces as they are now.
  static LightBoard fromLevel(const Level& level);
  // From text rows, row 0 first: '1'..'6' a piece, '.' an empty cell, '#' (or anything past the
  // end of a row) a hole. For tests.
  static LightBoard fromRows(const std::vector<std::string>& rows);

  std::int8_t at(int column, int row) const { return cells[index(column, row)]; }
  void set(int column, int row, std::int8_t value) { cells[index(column, row)] = value; }
  bool hasPiece(int column, int row) const { return at(column, row) > 0; }

  void exchange(const Move& move);
  // The runs that the move's first removal would take, in the order the model scores them
  // (horizontal runs before vertical ones, each from the bottom left). The board must hold no
  // run before the move, which is true at the start of every turn. Returns how many (0 to 4).
  int runsAfter(const Move& move, Run out[4]);

  // Every exchange of two neighbouring pieces of different kinds, bottom row first.
  std::vector<Move> candidateMoves() const;

 private:
  static constexpr int stride = kColumns + 2;
  static int index(int column, int row) { return (row + 1) * stride + column + 1; }
  int horizontalRun(int column, int row) const;
  int verticalRun(int column, int row) const;

  std::array<std::int8_t, stride*(kRows + 2)> cells;
};

// What the shape of a board allows, whatever pieces it holds.
struct ShapeReport {
  int cells = 0;
  bool canHaveSwap = false;        // some filling has a swap that makes a run
  std::vector<Move> deadCells;     // cells that no run can ever cover (columnA, rowA used)
  bool sound() const { return canHaveSwap && deadCells.empty(); }
  std::string describe() const;
};

ShapeReport analyseShape(const Level& level);
// The same from a hole mask (true = a cell), [column][row].
ShapeReport analyseShape(const std::array<std::array<bool, kRows>, kColumns>& cells);

}  // namespace levelcheck
