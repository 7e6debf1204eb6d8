#pragma once
#include <memory>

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

  // The piece's image in the play scene, or null. The scene graph owns the image and the piece
  // only watches it: once the image is freed (its scene gone while the level lives on) this
  // gives null, never a freed image.
  engine::Sprite* getSprite() const { return sprite.lock().get(); }
  void setSprite(const std::shared_ptr<engine::Sprite>& image) { sprite = image; }
  void clearSprite() { sprite.reset(); }

 private:
  std::weak_ptr<engine::Sprite> sprite;
  int column;
  int row;
  CookieType cookieType;
};
