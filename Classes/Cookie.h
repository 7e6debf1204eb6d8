#pragma once
#include "CookieType.h"

namespace engine {
class Sprite;
}

// One piece on the board. Its column and row equal its cell in the level's piece grid
// whenever a model operation has returned.
class Cookie {
 public:
  Cookie(int column, int row, CookieType cookieType);
  ~Cookie();
  Cookie(const Cookie&) = delete;
  Cookie& operator=(const Cookie&) = delete;

  int getCol() const { return column; }
  int getRow() const { return row; }
  CookieType getCookieType() const { return cookieType; }
  void setColumn(int value) { column = value; }
  void setRow(int value) { row = value; }

  // The piece's image in the play scene; not owned (the scene graph owns it); may be null.
  engine::Sprite* sprite = nullptr;

 private:
  int column;
  int row;
  CookieType cookieType;
};
