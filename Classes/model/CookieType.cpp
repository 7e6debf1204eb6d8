/*
 * Draws a piece's kind and turns it into a name. The kind number is the index into the name table,
 * so the table's order must follow the numbering; numbers outside it read entry 0.
 */
#include "CookieType.h"

#include "engine/Random.h"

namespace {

const char* const kindNames[] = {"unknow", "Croissant", "Cupcake", "Danish", "Donut", "Macaroon", "SugarCookie"};

}  // namespace

int CookieType::random() {
  type = engine::randomInt(1, numberOfKinds);
  return type;
}

std::string CookieType::description() const {
  if (type < 0 || type > numberOfKinds) return kindNames[0];
  return kindNames[type];
}

std::string CookieType::highlightedSpriteName() const { return description() + "-Highlighted"; }
