#pragma once
#include <sys/types.h>

#include <vector>

#include "engine/Log.h"

// A grid of shared pointers (pieces or cells) kept row after row in one flat list: the cell
// (column, row) is at index columns * row + column. Made with a size it is a grid that always
// holds columns * rows entries, empty ones included; made empty it is a plain list.
//
// Positions outside the grid are refused: a read gives an empty entry, a write does nothing,
// and both log one line. Nothing ever reads or writes out of range.
template <typename T>
class Array2D {
 public:
  Array2D() = default;
  Array2D(int columnCount, int rowCount)
      : array(static_cast<size_t>(columnCount > 0 && rowCount > 0 ? columnCount * rowCount : 0)),
        columns(columnCount > 0 ? columnCount : 0),
        rows(rowCount > 0 ? rowCount : 0) {
    engine::log("%zd", static_cast<ssize_t>(array.size()));
  }
  ~Array2D() {
    engine::log("Delete array");
    clearPtr();
  }
  Array2D(const Array2D&) = delete;
  Array2D& operator=(const Array2D&) = delete;

  // The entry at (column, row). Edge rule: column == columns reads the last column and
  // row == rows the last row, so on a 9 by 9 grid (9, 4) reads (8, 4).
  T get(int column, int row) const {
    const int index = edgeIndex(column, row, "get");
    return index < 0 ? T() : array[static_cast<size_t>(index)];
  }

  // The entry at a flat index (plain-list use).
  T get(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= array.size()) {
      engine::log("Array2D: index %d is outside the list of %zu entries", index, array.size());
      return T();
    }
    return array[static_cast<size_t>(index)];
  }

  // The entry at (column, row) without a copy, for the model's scans; no edge rule.
  // Outside the grid it is an empty entry.
  const T& at(int column, int row) const {
    static const T empty;
    if (!inside(column, row)) return empty;
    return array[static_cast<size_t>(columns * row + column)];
  }

  // Puts value into the cell, replacing what was there. No edge rule.
  void insert(int column, int row, T value) {
    if (!inside(column, row)) {
      refuse("insert", column, row);
      return;
    }
    array[static_cast<size_t>(columns * row + column)] = std::move(value);
  }

  // As insert, after the edge rule of get.
  void replace(int column, int row, T value) {
    const int index = edgeIndex(column, row, "replace");
    if (index >= 0) array[static_cast<size_t>(index)] = std::move(value);
  }

  // Empties the cell; the list keeps its length.
  void eraseAt(int column, int row) {
    if (!inside(column, row)) {
      refuse("eraseAt", column, row);
      return;
    }
    array[static_cast<size_t>(columns * row + column)].reset();
  }

  void pushBack(T value) { array.push_back(std::move(value)); }
  size_t Length() const { return array.size(); }
  std::vector<T> getArray() const { return array; }
  int getColumns() const { return columns; }
  int getRows() const { return rows; }

  void clear() { array.clear(); }
  void clearPtr() {
    for (T& entry : array) entry.reset();
    array.clear();
  }

 private:
  bool inside(int column, int row) const {
    return column >= 0 && column < columns && row >= 0 && row < rows &&
           static_cast<size_t>(columns * row + column) < array.size();
  }

  // Flat index after the edge rule, or -1 (logged) when the position is still outside.
  int edgeIndex(int column, int row, const char* operation) const {
    if (column == columns) column = columns - 1;
    if (row == rows) row = rows - 1;
    if (!inside(column, row)) {
      refuse(operation, column, row);
      return -1;
    }
    return columns * row + column;
  }

  void refuse(const char* operation, int column, int row) const {
    engine::log("Array2D: %s at (%d, %d) is outside the %dx%d grid", operation, column, row, columns, rows);
  }

  std::vector<T> array;
  int columns = 0;
  int rows = 0;
};
