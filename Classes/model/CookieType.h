#pragma once
#include <string>

// The kind of a piece: 1 Croissant, 2 Cupcake, 3 Danish, 4 Donut, 5 Macaroon, 6 SugarCookie.
// 0 ("unknow") is only ever held by a default-constructed kind, never by a piece on the board.
// The names are part of image file names and stored keys: do not change them.
class CookieType {
 public:
  static constexpr int numberOfKinds = 6;

  CookieType() = default;
  explicit CookieType(int value) : type(value) {}

  // Draws a new kind, 1 to 6, from the shared random generator; returns it.
  int random();
  int getType() const { return type; }
  bool operator==(const CookieType& other) const { return type == other.type; }
  bool operator!=(const CookieType& other) const { return type != other.type; }

  std::string description() const;
  std::string highlightedSpriteName() const;

 private:
  int type = 0;
};
