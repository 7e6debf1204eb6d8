#pragma once

// One cell of the board that can hold a piece. A cell with no Tiles is a hole in the board.
class Tiles {
 public:
  static const int tileWidth;   // design units
  static const int tileHeight;  // design units

  explicit Tiles(int value) : value(value) {}
  int getValue() const { return value; }

 private:
  int value;  // the level file's value for the cell; always 1
};
