/*
 * Holds a board as a flat array of small numbers on which moves can be tried cheaply, and
 * separately judges whether a level's shape is playable at all. A board is filled from the model
 * or from text, candidateMoves lists the swaps worth trying, and runsAfter makes one, measures the
 * runs and takes it back. Positive values are pieces, and the run scans count on a hole or another
 * value to stop them instead of checking bounds. analyseShape looks at cells alone, never at
 * pieces.
 */
#include "Board.h"

#include "Level.h"

namespace levelcheck {

// Everything starts as a hole, so cells that the fill functions skip stay outside the board.
LightBoard::LightBoard() { cells.fill(hole); }

LightBoard LightBoard::fromLevel(const Level& level) {
  LightBoard board;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      if (!level.tileAtColumn(column, row)) continue;
      const auto piece = level.cookieAtColumn(column, row);
      // A cell without a piece is stored as empty, which differs from a hole: it belongs to the
      // board.
      board.set(column, row, piece ? static_cast<std::int8_t>(piece->getCookieType().getType()) : empty);
    }
  }
  return board;
}

// The first string is row 0. The text "1.#" gives a piece of kind 1, an empty cell and a hole;
// missing rows, short strings and other characters leave holes, and anything beyond the board's
// size is ignored.
LightBoard LightBoard::fromRows(const std::vector<std::string>& rows) {
  LightBoard board;
  for (int row = 0; row < kRows && row < static_cast<int>(rows.size()); ++row) {
    const std::string& text = rows[static_cast<size_t>(row)];
    for (int column = 0; column < kColumns && column < static_cast<int>(text.size()); ++column) {
      const char ch = text[static_cast<size_t>(column)];
      if (ch >= '1' && ch <= '6') board.set(column, row, static_cast<std::int8_t>(ch - '0'));
      if (ch == '.') board.set(column, row, empty);
    }
  }
  return board;
}

// Doing the same exchange twice restores the board, which runsAfter relies on.
void LightBoard::exchange(const Move& move) {
  const int a = index(move.columnA, move.rowA);
  const int b = index(move.columnB, move.rowB);
  const std::int8_t kept = cells[a];
  cells[a] = cells[b];
  cells[b] = kept;
}

int LightBoard::horizontalRun(int column, int row) const {
  const std::int8_t kind = at(column, row);
  // Empty cells and holes form no run. Without this test a scan starting on a hole would follow
  // the surrounding holes out of the array.
  if (kind <= 0) return 0;
  const int here = index(column, row);
  int left = here;
  while (cells[left - 1] == kind) --left;
  int right = here;
  while (cells[right + 1] == kind) ++right;
  return right - left + 1;
}

// Rows lie stride entries apart, so the distance between the two ends is divided by stride: ends
// two rows apart give a run of 3.
int LightBoard::verticalRun(int column, int row) const {
  const std::int8_t kind = at(column, row);
  if (kind <= 0) return 0;
  const int here = index(column, row);
  int down = here;
  while (cells[down - stride] == kind) down -= stride;
  int up = here;
  while (cells[up + stride] == kind) up += stride;
  return (up - down) / stride + 1;
}

// Looks only at runs through the two swapped cells, which are the only new ones a swap can make.
// Returns how many entries of out were filled, 0 to 4, and leaves the rest untouched. A piece that
// completes a row of 3 and a column of 4 gives two entries of the same kind.
int LightBoard::runsAfter(const Move& move, Run out[4]) {
  exchange(move);
  // A is left of or below B, so this is also the order in which the model's row-by-row and
  // column-by-column scans meet the runs. The two swapped pieces differ in kind, so no run is
  // found twice.
  const int lengths[4] = {horizontalRun(move.columnA, move.rowA), horizontalRun(move.columnB, move.rowB),
                          verticalRun(move.columnA, move.rowA), verticalRun(move.columnB, move.rowB)};
  const std::int8_t kinds[4] = {at(move.columnA, move.rowA), at(move.columnB, move.rowB),
                                at(move.columnA, move.rowA), at(move.columnB, move.rowB)};
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    if (lengths[i] >= 3) out[count++] = Run{lengths[i], kinds[i]};
  }
  // Undoes the trial, so the caller's board is unchanged; lengths and kinds had to be read before
  // this.
  exchange(move);
  return count;
}

// Looking only right and up lists each neighbouring pair once and puts A left of or below B, the
// order runsAfter needs. Pairs of one kind are left out, as swapping them changes nothing; whether
// a move makes a run is not tested here.
std::vector<Move> LightBoard::candidateMoves() const {
  std::vector<Move> moves;
  moves.reserve(2 * kColumns * kRows);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const std::int8_t kind = at(column, row);
      if (kind <= 0) continue;
      const std::int8_t right = at(column + 1, row);
      if (right > 0 && right != kind) moves.push_back(Move{column, row, column + 1, row});
      const std::int8_t up = at(column, row + 1);
      if (up > 0 && up != kind) moves.push_back(Move{column, row, column, row + 1});
    }
  }
  return moves;
}

std::string ShapeReport::describe() const {
  // Tested first, since a shape without cells has no possible swap either and would otherwise get
  // the less exact message.
  if (cells == 0) return "no cells";
  std::string text;
  if (!canHaveSwap) text = "no swap can ever make a run";
  if (!deadCells.empty()) {
    if (!text.empty()) text += "; ";
    text += std::to_string(deadCells.size()) + " cell(s) no run can cover:";
    for (const Move& cell : deadCells) {
      text += " (" + std::to_string(cell.columnA) + "," + std::to_string(cell.rowA) + ")";
    }
  }
  return text.empty() ? "sound" : text;
}

ShapeReport analyseShape(const std::array<std::array<bool, kRows>, kColumns>& cells) {
  // This array has no border of holes, so the bounds are checked before it is read.
  auto isCell = [&cells](int column, int row) {
    return column >= 0 && column < kColumns && row >= 0 && row < kRows && cells[column][row];
  };
  ShapeReport report;
  std::array<std::array<bool, kRows>, kColumns> covered{};
  // Every run covers a window of three board cells in a row or a column. A swap can make one
  // exactly when some cell of such a window has a board neighbour outside the window: put two
  // pieces of a kind in the window and a third beside the remaining cell.
  for (int dir = 0; dir < 2; ++dir) {
    const int dc = dir == 0 ? 1 : 0;
    const int dr = dir == 0 ? 0 : 1;
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        bool window = true;
        for (int i = 0; i < 3; ++i) window = window && isCell(column + i * dc, row + i * dr);
        if (!window) continue;
        for (int i = 0; i < 3; ++i) {
          const int c = column + i * dc;
          const int r = row + i * dr;
          covered[c][r] = true;
          const int neighbours[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
          for (const auto& n : neighbours) {
            // A neighbour inside the window cannot supply the third piece, as its own place needs
            // one too. Three cells alone in a row therefore allow no swap, while four do: with
            // kinds 1 1 2 1, swapping the last two makes the run.
            const bool inWindow = (dc == 1 && n[1] == row && n[0] >= column && n[0] < column + 3) ||
                                  (dr == 1 && n[0] == column && n[1] >= row && n[1] < row + 3);
            if (!inWindow && isCell(n[0], n[1])) report.canHaveSwap = true;
          }
        }
      }
    }
  }
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      if (!cells[column][row]) continue;
      ++report.cells;
      // A dead cell, such as one standing alone or in a pair, is stored as a Move whose two ends
      // are the same cell; describe prints only the first end.
      if (!covered[column][row]) report.deadCells.push_back(Move{column, row, column, row});
    }
  }
  return report;
}

// Reduces the level to its tiles, so the verdict does not depend on which pieces lie on the board.
ShapeReport analyseShape(const Level& level) {
  std::array<std::array<bool, kRows>, kColumns> cells{};
  for (int column = 0; column < kColumns; ++column) {
    for (int row = 0; row < kRows; ++row) cells[column][row] = static_cast<bool>(level.tileAtColumn(column, row));
  }
  return analyseShape(cells);
}

}  // namespace levelcheck
