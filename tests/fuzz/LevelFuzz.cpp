// The level reader: the input is a level file, opened the way the game opens one, and a board
// that it accepts is filled and searched for swaps.

#include <memory>

#include "FuzzSupport.h"
#include "Level.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::ScratchRoot root;
  static const bool quiet = (fuzz::quietLog(), true);
  (void)quiet;
  root.write("Levels/Level_1.json", data, size);
  auto cookies = std::make_shared<Level::CookieGrid>(Level::numColumns, Level::numRows);
  auto tiles = std::make_shared<Level::TileGrid>(Level::numColumns, Level::numRows);
  Level level(cookies, tiles, "Levels/Level_1.json");
  if (level.isValid()) {
    level.createInitialCookies();
    level.detectPossibleSwap();
  }
  return 0;
}
