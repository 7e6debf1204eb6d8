/*
 * Fixes one cell size for the board, taller than wide.
 */
#include "Tiles.h"

const int Tiles::tileWidth = 96;
const int Tiles::tileHeight = 108;
