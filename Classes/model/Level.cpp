/*
 * Builds a level from its JSON text, deals pieces onto its cells, and changes the board as swaps
 * are made and runs are cleared. A level starts with shuffle, which fills the board and lists the
 * swaps that make a run. A turn then goes through performSwap, removeMatches, fillHoles and
 * topUpCookies in that order, because each works on the board the one before it left, and new
 * pieces can form further runs. All of them share the piece grid, while the cell grid decides
 * where a piece may stand. The list of possible swaps is rebuilt only by detectPossibleSwap, so it
 * is stale after any other change to the board. The combo multiplier carries over from one scored
 * run to the next.
 */
#include "Level.h"

#include <rapidjson/document.h>

#include <cstdlib>

#include "PlayerStats.h"
#include "engine/Json.h"
#include "engine/Log.h"
#include "engine/Random.h"

namespace {

// What a level file says, once it has been checked.
struct LevelFile {
  // Rows may be fewer or shorter than the board; positions the file does not mention stay holes.
  std::vector<std::vector<int>> tiles;  // [row][column], row 0 at the bottom
  int targetScore = 0;
  int moves = 0;
  int time = 0;
  int isTimed = 0;
  int collectableTarget = 0;
};

// Reads an integer member. Numbers with a fraction or an exponent, and numbers that do not fit
// a 32-bit int, are not integers here.
bool readInteger(const rapidjson::Value& object, const char* key, bool required, int& out, std::string& fault) {
  auto member = object.FindMember(key);
  // A missing optional member counts as success and leaves out untouched, so collectableTarget
  // keeps its 0.
  if (member == object.MemberEnd()) {
    if (required) fault = std::string("\"") + key + "\" is missing";
    return !required;
  }
  if (!member->value.IsInt()) {
    fault = std::string("\"") + key + "\" is not a whole number that fits 32 bits";
    return false;
  }
  out = member->value.GetInt();
  return true;
}

// The size limits checked here keep the later inserts inside the grid. Any whole number is
// accepted as a cell value, though only 1 makes a cell.
bool readTiles(const rapidjson::Value& object, LevelFile& level, std::string& fault) {
  auto member = object.FindMember("tiles");
  if (member == object.MemberEnd()) return true;  // a board with no cells
  const rapidjson::Value& rows = member->value;
  if (!rows.IsArray()) {
    fault = "\"tiles\" is not an array of rows";
    return false;
  }
  if (rows.Size() > static_cast<rapidjson::SizeType>(Level::numRows)) {
    fault = "\"tiles\" has " + std::to_string(rows.Size()) + " rows, more than " + std::to_string(Level::numRows);
    return false;
  }
  for (rapidjson::SizeType r = 0; r < rows.Size(); ++r) {
    const rapidjson::Value& row = rows[r];
    const std::string where = "\"tiles\" row " + std::to_string(r);
    if (!row.IsArray()) {
      fault = where + " is not an array";
      return false;
    }
    if (row.Size() > static_cast<rapidjson::SizeType>(Level::numColumns)) {
      fault = where + " has " + std::to_string(row.Size()) + " values, more than " +
              std::to_string(Level::numColumns);
      return false;
    }
    std::vector<int> values;
    for (rapidjson::SizeType c = 0; c < row.Size(); ++c) {
      if (!row[c].IsInt()) {
        fault = where + " column " + std::to_string(c) + " is not a whole number";
        return false;
      }
      values.push_back(row[c].GetInt());
    }
    level.tiles.push_back(std::move(values));
  }
  return true;
}

bool readLevelFile(const rapidjson::Document& document, LevelFile& level, std::string& fault) {
  if (!document.IsObject()) {
    fault = "not a JSON object";
    return false;
  }
  // The && chain stops at the first failure, so fault describes the earliest problem and is not
  // overwritten by a later one.
  return readTiles(document, level, fault) && readInteger(document, "targetScore", true, level.targetScore, fault) &&
         readInteger(document, "moves", true, level.moves, fault) &&
         readInteger(document, "time", true, level.time, fault) &&
         readInteger(document, "isTimed", true, level.isTimed, fault) &&
         readInteger(document, "collectableTarget", false, level.collectableTarget, fault);
}

}  // namespace

// A file that cannot be used does not throw: the level exists without cells or goals and error
// holds the reason. Both grids must be non-null, since they are used without a check.
Level::Level(std::shared_ptr<CookieGrid> cookieGrid, std::shared_ptr<TileGrid> tileGrid, const std::string& fileName)
    : cookies(std::move(cookieGrid)), tiles(std::move(tileGrid)) {
  init(fileName);
}

Level::~Level() {
  engine::log("Deleted Level");
  // The grids are shared, so anyone else still holding them sees them emptied here.
  cookies->clearPtr();
  tiles->clear();
  possibleSwaps.clear();
}

void Level::init(const std::string& fileName) {
  std::string text;
  std::string fault;
  if (!engine::Json::readAssetText(fileName, text, fault, maximumFileBytes)) {
    refuse(fault);
    return;
  }
  initFromText(text, fileName);
}

void Level::refuse(const std::string& why) {
  // Nothing of a broken file is used: no cells, no goals.
  error = why;
  engine::log("Level: %s", error.c_str());
}

void Level::initFromText(const std::string& text, const std::string& fileName) {
  rapidjson::Document document;
  std::string fault;
  LevelFile file;
  if (!engine::Json::parse(text, fileName, document, fault, {maximumFileBytes})) {
    refuse(fault);
    return;
  }
  if (!readLevelFile(document, file, fault)) {
    refuse(fileName + ": " + fault);
    return;
  }
  // From here on the whole file has passed its checks. Nothing was written to the cells or goals
  // before this point, which is why a refused file leaves no partial level behind.
  error.clear();

  for (size_t r = 0; r < file.tiles.size(); ++r) {
    for (size_t c = 0; c < file.tiles[r].size(); ++c) {
      // The first row in the file is the bottom row of the board. Values other than 1 create no
      // Tiles object, and that absence is what marks a hole.
      if (file.tiles[r][c] == 1) tiles->insert(static_cast<int>(c), static_cast<int>(r), std::make_shared<Tiles>(1));
    }
  }
  int holes = 0;
  for (const auto& cell : tiles->getArray()) {
    if (!cell) engine::log("%d", ++holes);
  }

  targetScore = file.targetScore;
  maximumMoves = file.moves;
  time = file.time;
  isTimed = file.isTimed != 0;
  collectableTarget = file.collectableTarget;
}

std::shared_ptr<Tiles> Level::tileAtColumn(int column, int row) const { return tiles->get(column, row); }

std::shared_ptr<Cookie> Level::cookieAtColumn(int column, int row) const { return cookies->get(column, row); }

// An empty position matches no kind, so holes and cleared cells end a run.
bool Level::hasKindAt(int column, int row, const CookieType& kind) const {
  const std::shared_ptr<Cookie>& piece = pieceAt(column, row);
  return piece && piece->getCookieType() == kind;
}

// Fills from the bottom left, replacing any piece already there. Only the two pieces to the left
// and the two below are compared, because those above and to the right are not dealt yet. With
// kind 2 at columns 0 and 1, column 2 is redrawn until it is not 2. At most two of the six kinds
// are ruled out, so a fitting one always remains.
std::shared_ptr<Level::CookieGrid> Level::createInitialCookies() {
  auto created = std::make_shared<CookieGrid>();
  for (int row = 0; row < numRows; ++row) {
    for (int column = 0; column < numColumns; ++column) {
      if (!isCell(column, row)) continue;
      CookieType kind;
      do {
        kind.random();
      } while ((column >= 2 && hasKindAt(column - 1, row, kind) && hasKindAt(column - 2, row, kind)) ||
               (row >= 2 && hasKindAt(column, row - 1, kind) && hasKindAt(column, row - 2, kind)));
      auto cookie = std::make_shared<Cookie>(column, row, kind);
      cookies->insert(column, row, cookie);
      created->pushBack(std::move(cookie));
    }
  }
  return created;
}

// Deals whole boards until one has a possible swap. The returned list holds the pieces of the last
// filling only, and those are the ones in the grid. When every attempt fails, that last board
// stays in place with an empty swap list.
std::shared_ptr<Level::CookieGrid> Level::shuffle() {
  std::shared_ptr<CookieGrid> created;
  for (int attempt = 1; attempt <= maximumShuffleAttempts; ++attempt) {
    created = createInitialCookies();
    detectPossibleSwap();
    if (!possibleSwaps.empty()) return created;
  }
  engine::log("Level: no swap can make a run on this board after %d fillings; the board has no possible move",
              maximumShuffleAttempts);
  return created;
}

void Level::exchange(int columnA, int rowA, int columnB, int rowB) {
  // Both pointers are copied first because the first replace overwrites a cell that the second
  // still needs. Calling this again with the same positions restores the grid.
  std::shared_ptr<Cookie> a = pieceAt(columnA, rowA);
  std::shared_ptr<Cookie> b = pieceAt(columnB, rowB);
  cookies->replace(columnA, rowA, std::move(b));
  cookies->replace(columnB, rowB, std::move(a));
}

// Each piece is tried only with its right and upper neighbours, so every adjacent pair is tested
// once. Both ends of a trial are checked, since either piece may be the one that completes a run.
void Level::detectPossibleSwap() {
  std::vector<Swap> found;
  for (int row = 0; row < numRows; ++row) {
    for (int column = 0; column < numColumns; ++column) {
      const std::shared_ptr<Cookie>& a = pieceAt(column, row);
      if (!a) continue;
      // Trial exchanges leave the pieces' own column and row alone and are undone at once.
      if (column < numColumns - 1 && pieceAt(column + 1, row)) {
        exchange(column, row, column + 1, row);
        if (hasChainAt(column + 1, row) || hasChainAt(column, row)) {
          // The pair is still exchanged here, so the first piece named is the one whose own
          // position is (column, row). Once the exchange is undone, the swap agrees with the
          // board.
          found.emplace_back(pieceAt(column + 1, row), pieceAt(column, row));
        }
        exchange(column, row, column + 1, row);
      }
      if (row < numRows - 1 && pieceAt(column, row + 1)) {
        exchange(column, row, column, row + 1);
        if (hasChainAt(column, row + 1) || hasChainAt(column, row)) {
          found.emplace_back(pieceAt(column, row + 1), pieceAt(column, row));
        }
        exchange(column, row, column, row + 1);
      }
    }
  }
  // The old list is replaced as a whole; a board without moves leaves it empty, which is what
  // shuffle tests for.
  possibleSwaps = std::move(found);
}

// Counts outwards both ways from the piece, because a swapped piece can land in the middle of a
// run. With the same kind at columns 2, 3, 4 and 5, asking at column 3 gives 1 + 1 + 2 = 4.
bool Level::hasChainAt(int column, int row) const {
  const std::shared_ptr<Cookie>& piece = pieceAt(column, row);
  if (!piece) return false;
  const CookieType kind = piece->getCookieType();

  int horizontal = 1;
  for (int c = column - 1; c >= 0 && hasKindAt(c, row, kind); --c) ++horizontal;
  for (int c = column + 1; c < numColumns && hasKindAt(c, row, kind); ++c) ++horizontal;
  if (horizontal >= 3) return true;

  int vertical = 1;
  for (int r = row - 1; r >= 0 && hasKindAt(column, r, kind); --r) ++vertical;
  for (int r = row + 1; r < numRows && hasKindAt(column, r, kind); ++r) ++vertical;
  return vertical >= 3;
}

// Scans each line (a row for horizontal runs, a column for vertical ones) from its start and
// turns every maximal run of three or more into one chain, each piece once, in line order.
Level::ChainList Level::detectMatches(bool horizontal) const {
  ChainList chains;
  const int lines = horizontal ? numRows : numColumns;
  const int length = horizontal ? numColumns : numRows;
  for (int line = 0; line < lines; ++line) {
    auto cell = [&](int position) -> const std::shared_ptr<Cookie>& {
      return horizontal ? pieceAt(position, line) : pieceAt(line, position);
    };
    auto sameKind = [&](int position, const CookieType& kind) {
      const std::shared_ptr<Cookie>& piece = cell(position);
      return piece && piece->getCookieType() == kind;
    };
    int position = 0;
    // A run needs two more positions after its start, so on a line of 9 the last start worth
    // trying is 6.
    while (position < length - 2) {
      const std::shared_ptr<Cookie>& first = cell(position);
      if (first && sameKind(position + 1, first->getCookieType()) && sameKind(position + 2, first->getCookieType())) {
        const CookieType kind = first->getCookieType();
        auto chain = std::make_shared<Chain>();
        // Position moves past the whole run, so a run of four yields one chain and not two
        // overlapping ones. For kinds 2 2 2 2 5 the chain takes positions 0 to 3 and the scan
        // resumes at 4.
        do {
          chain->addCookie(cell(position));
          ++position;
        } while (position < length && sameKind(position, kind));
        chains.push_back(std::move(chain));
      } else {
        ++position;
      }
    }
  }
  return chains;
}

Level::ChainList Level::detectHorizontalMatches() const { return detectMatches(true); }

Level::ChainList Level::detectVerticalMatches() const { return detectMatches(false); }

Level::ChainList Level::removeMatches() {
  // Both searches see the board before anything is removed, so a crossing piece is in two chains.
  ChainList horizontal = detectHorizontalMatches();
  ChainList vertical = detectVerticalMatches();
  // A crossing piece is erased twice, and the second time only empties an empty cell. Scoring can
  // follow removal because the chains keep their pieces alive. Horizontal runs are scored first
  // and so get the lower multipliers.
  removeCookies(horizontal);
  removeCookies(vertical);
  calculateScores(horizontal);
  calculateScores(vertical);
  horizontal.insert(horizontal.end(), vertical.begin(), vertical.end());
  return horizontal;
}

void Level::removeCookies(const ChainList& chains) {
  for (const auto& chain : chains) {
    // The cell comes from the piece's own column and row, so these must agree with the grid.
    // performSwap keeps them in step; exchange does not.
    for (const auto& cookie : chain->getCookies()) cookies->eraseAt(cookie->getCol(), cookie->getRow());
  }
}

bool Level::areNeighbours(int columnA, int rowA, int columnB, int rowB) {
  // A diagonal step gives 1 + 1 = 2 and the same cell gives 0, so both are refused.
  return std::abs(columnA - columnB) + std::abs(rowA - rowB) == 1;
}

// Checks that both pieces still stand where they say and are adjacent, not that the swap makes a
// run. The comparison is by pointer, so a swap that names a removed piece is refused even if
// another of the same kind took its place.
bool Level::allowsSwap(const Swap& swap) const {
  for (const auto& piece : {swap.cookieA, swap.cookieB}) {
    if (!piece) return false;
    const int column = piece->getCol(), row = piece->getRow();
    if (column < 0 || column >= numColumns || row < 0 || row >= numRows) return false;
    if (!isCell(column, row) || pieceAt(column, row) != piece) return false;
  }
  return areNeighbours(swap.cookieA->getCol(), swap.cookieA->getRow(), swap.cookieB->getCol(), swap.cookieB->getRow());
}

std::optional<Swap> Level::swapBetween(int columnA, int rowA, int columnB, int rowB) const {
  Swap swap(pieceAt(columnA, rowA), pieceAt(columnB, rowB));
  // An empty cell puts a null piece into the swap, which allowsSwap turns down.
  if (!allowsSwap(swap)) return std::nullopt;
  return swap;
}

// Checks nothing itself: both pieces must be non-null and on the board. Positions are read from
// the pieces before either changes, so performing the same swap a second time puts everything
// back; Hint::longestRun relies on this.
void Level::performSwap(const Swap& swap) {
  const int columnA = swap.cookieA->getCol();
  const int rowA = swap.cookieA->getRow();
  const int columnB = swap.cookieB->getCol();
  const int rowB = swap.cookieB->getRow();
  cookies->replace(columnA, rowA, swap.cookieB);
  swap.cookieB->setColumn(columnA);
  swap.cookieB->setRow(rowA);
  cookies->replace(columnB, rowB, swap.cookieA);
  swap.cookieA->setColumn(columnB);
  swap.cookieA->setRow(rowB);
}

void Level::calculateScores(const ChainList& chains) {
  for (const auto& chain : chains) {
    const unsigned length = chain->length();
    if (length < 3) continue;  // the model never hands out shorter chains
    const CookieType kind = chain->firstCookie()->getCookieType();
    if (length == 3) {
      // A run of exactly three costs points.
      chain->setScore(-runOfThreeCost * comboMultiplier);
      ++comboMultiplier;
      continue;
    }
    PlayerStats::saveNewChainValueForCookieType(kind);
    const int draw = engine::randomInt(longRunLowest, longRunHighest);
    // Each piece beyond three counts the draw once more: a run of 5 with a draw of 10 and a
    // multiplier of 2 scores 10 * 2 * 2 = 40.
    chain->setScore(draw * static_cast<int>(length - 3) * comboMultiplier);
    ++comboMultiplier;
    if (kind.getType() == PlayerStats::getCurrentCollectableType()) chain->setCollectableScore(1);
  }
}

// Drops pieces within their column, working upwards so that each empty cell takes the nearest
// piece above and the order of pieces is kept. With row 0 empty and pieces in rows 1 and 2, the
// first falls to row 0 and the second to row 1. Columns where nothing moved are left out, so an
// index in the result is not a column number.
Level::ColumnLists Level::fillHoles() {
  ColumnLists columns;
  for (int column = 0; column < numColumns; ++column) {
    std::vector<std::shared_ptr<Cookie>> moved;
    for (int row = 0; row < numRows; ++row) {
      if (!isCell(column, row) || pieceAt(column, row)) continue;
      for (int above = row + 1; above < numRows; ++above) {
        std::shared_ptr<Cookie> piece = pieceAt(column, above);
        if (!piece) continue;  // holes and empty cells are passed over
        // The local pointer keeps the piece alive while it is in neither cell.
        cookies->eraseAt(column, above);
        piece->setRow(row);
        cookies->insert(column, row, piece);
        moved.push_back(std::move(piece));
        break;
      }
    }
    if (!moved.empty()) columns.push_back(std::move(moved));
  }
  return columns;
}

// Walks down from the top of each column and stops at the first piece, so fillHoles must run
// first: an empty cell beneath a piece would not be filled. New pieces are listed top to bottom,
// and columns that got none are left out.
Level::ColumnLists Level::topUpCookies() {
  ColumnLists columns;
  // Starts as kind 0, which no draw gives, so the first piece is never redrawn.
  CookieType previous;  // carries over from column to column
  for (int column = 0; column < numColumns; ++column) {
    std::vector<std::shared_ptr<Cookie>> created;
    for (int row = numRows - 1; row >= 0 && !pieceAt(column, row); --row) {
      if (!isCell(column, row)) continue;  // a hole does not end the walk
      CookieType kind;
      do {
        kind.random();
      } while (kind == previous);
      previous = kind;
      auto cookie = std::make_shared<Cookie>(column, row, kind);
      cookies->insert(column, row, cookie);
      created.push_back(std::move(cookie));
    }
    if (!created.empty()) columns.push_back(std::move(created));
  }
  return columns;
}
