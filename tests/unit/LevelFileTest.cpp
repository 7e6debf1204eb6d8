// Reading level files: the shape with row 0 at the bottom, the goals, and broken files refused
// with a message naming the file and the key.

#include "TestSupport.h"

namespace {

// Writes level texts as asset files, builds a Level from each and checks what it read or why it
// refused. A Level works on two grids shared with its creator: reading the file fills the tiles,
// shuffle or createInitialCookies fills the cookies, and its destruction empties both. Tests ask
// isValid before they rely on the goals, since a refused level keeps a target score of 0 and no
// tiles, yet can still be called.
const std::string fullBoard =
    "[[1,1,1,1,1,1,1,1,1],[1,1,1,1,1,1,1,1,1],[1,1,1,1,1,1,1,1,1],[1,1,1,1,1,1,1,1,1],[1,1,1,1,1,1,1,1,1],"
    "[1,1,1,1,1,1,1,1,1],[1,1,1,1,1,1,1,1,1],[1,1,1,1,1,1,1,1,1],[1,1,1,1,1,1,1,1,1]]";

}  // namespace

class LevelFileTest : public BoardTest {
 protected:
  // Each call overwrites the same file and reads it at once. The level uses the fixture's grids,
  // so a test can look at its cells through them, and two levels loaded together would share them.
  std::unique_ptr<Level> load(const std::string& text) {
    writeAsset("Levels/Level_7.json", text);
    return std::make_unique<Level>(cookies, tiles, "Levels/Level_7.json");
  }
};

TEST_F(LevelFileTest, ReadsShapeAndGoals) {
  auto level = load("{\"tiles\":[[0,0,0],[1,2,1]],\"targetScore\":1500,\"moves\":25,\"time\":90,"
                    "\"isTimed\":7,\"collectableTarget\":3,\"comment\":\"ignored\"}");
  ASSERT_TRUE(level->isValid()) << level->getError();
  EXPECT_EQ(level->getTargetScore(), 1500);
  EXPECT_EQ(level->getMaxiumMoves(), 25);
  EXPECT_EQ(level->getTime(), 90);
  // isTimed is 7 in this file: the timer is on for a value other than 1 too.
  EXPECT_TRUE(level->hasTimer());
  EXPECT_EQ(level->getCollectableTarget(), 3);
  // The first inner array is the bottom row; 2 makes a hole like 0.
  for (int c = 0; c < 9; ++c) EXPECT_EQ(level->tileAtColumn(c, 0), nullptr);
  EXPECT_NE(level->tileAtColumn(0, 1), nullptr);
  EXPECT_EQ(level->tileAtColumn(1, 1), nullptr);
  EXPECT_NE(level->tileAtColumn(2, 1), nullptr);
  EXPECT_EQ(level->tileAtColumn(2, 1)->getValue(), 1);
  // One line per hole, counting up.
  EXPECT_TRUE(logged("79"));
  // Two of the 81 cells are tiles, so the count ends at 79. Cells that the short rows and the
  // absent rows leave out are counted as holes.
  EXPECT_FALSE(logged("80"));
}

TEST_F(LevelFileTest, UntimedWithoutCollectableAndWithoutTiles) {
  auto level = load("{\"targetScore\":100,\"moves\":10,\"time\":0,\"isTimed\":0}");
  ASSERT_TRUE(level->isValid());
  EXPECT_FALSE(level->hasTimer());
  // A missing collectableTarget reads as 0 and is no fault, unlike the other four goals, which are
  // required.
  EXPECT_EQ(level->getCollectableTarget(), 0);
  EXPECT_EQ(level->createInitialCookies()->Length(), 0u);
  for (const auto& piece : cookies->getArray()) EXPECT_EQ(piece, nullptr);
}

TEST_F(LevelFileTest, FullBoardGivesEightyOneCellsFilledBottomLeftFirst) {
  auto level = load("{\"tiles\":" + fullBoard + ",\"targetScore\":1,\"moves\":1,\"time\":1,\"isTimed\":0}");
  ASSERT_TRUE(level->isValid());
  auto created = level->createInitialCookies();
  ASSERT_EQ(created->Length(), 81u);
  // The list runs row by row from the bottom: entry 10 is column 1 of row 1.
  for (int i = 0; i < 81; ++i) {
    EXPECT_EQ(created->get(i)->getCol(), i % 9);
    EXPECT_EQ(created->get(i)->getRow(), i / 9);
    // Compares pointers: the list and the grid hold the same piece, not two equal ones.
    EXPECT_EQ(level->cookieAtColumn(i % 9, i / 9), created->get(i));
  }
}

TEST_F(LevelFileTest, BrokenFilesAreRefusedWithTheFileAndTheKey) {
  // All required keys with valid values, so a case built on them fails for what it adds. With
  // these 51 characters, the brace and the tiles key, the brackets begin at byte 61. The object
  // itself is level 1, so the 64th bracket is level 65, at 61 + 63 = 124.
  const std::string goals = "\"targetScore\":1000,\"moves\":20,\"time\":60,\"isTimed\":0";
  const std::string tenRows = "[[1],[1],[1],[1],[1],[1],[1],[1],[1],[1]]";
  struct Case {
    std::string text;
    std::string fault;
    bool exists = true;  // false: no file at all
  };
  // The filler alone is as long as the cap, so the keys around it push the file over. The text is
  // valid JSON, which leaves the size as the only reason to refuse it.
  const std::string oversized = "{" + goals + ",\"comment\":\"" + std::string(Level::maximumFileBytes, 'x') + "\"}";
  const Case cases[] = {
      {"", "no such file", false},
      {"", "not valid JSON at byte 0: The document is empty."},
      {std::string(65000, '['), "too deeply nested (more than 64 levels) at byte 64"},
      {"{" + goals + ",\"tiles\":" + std::string(65000, '[') + "}",
       "too deeply nested (more than 64 levels) at byte 124"},
      {oversized, "larger than 65536 bytes"},
      {"{\"targetScore\":1000,", "not valid JSON"},
      {"[1,2,3]", "not a JSON object"},
      {"{\"moves\":20,\"time\":60,\"isTimed\":0}", "\"targetScore\" is missing"},
      {"{\"targetScore\":1000,\"time\":60,\"isTimed\":0}", "\"moves\" is missing"},
      {"{\"targetScore\":1000,\"moves\":20,\"isTimed\":0}", "\"time\" is missing"},
      {"{\"targetScore\":1000,\"moves\":20,\"time\":60}", "\"isTimed\" is missing"},
      {"{\"targetScore\":\"1000\",\"moves\":20,\"time\":60,\"isTimed\":0}", "\"targetScore\" is not a whole number"},
      {"{\"targetScore\":1000,\"moves\":20.5,\"time\":60,\"isTimed\":0}", "\"moves\" is not a whole number"},
      {"{\"targetScore\":1000,\"moves\":20.0,\"time\":60,\"isTimed\":0}", "\"moves\" is not a whole number"},
      {"{\"targetScore\":1000,\"moves\":20,\"time\":6e1,\"isTimed\":0}", "\"time\" is not a whole number"},
      {"{\"targetScore\":1000,\"moves\":20,\"time\":60,\"isTimed\":true}", "\"isTimed\" is not a whole number"},
      {"{\"targetScore\":3000000000,\"moves\":20,\"time\":60,\"isTimed\":0}", "\"targetScore\" is not a whole number"},
      {"{" + goals + ",\"collectableTarget\":null}", "\"collectableTarget\" is not a whole number"},
      {"{" + goals + ",\"tiles\":{}}", "\"tiles\" is not an array"},
      {"{" + goals + ",\"tiles\":" + tenRows + "}", "\"tiles\" has 10 rows"},
      {"{" + goals + ",\"tiles\":[[1,1,1,1,1,1,1,1,1,1]]}", "\"tiles\" row 0 has 10 values"},
      {"{" + goals + ",\"tiles\":[[1],7]}", "\"tiles\" row 1 is not an array"},
      {"{" + goals + ",\"tiles\":[[1,1.5]]}", "\"tiles\" row 0 column 1 is not a whole number"},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters, because some of the texts are tens of thousands long.
    SCOPED_TRACE(c.text.substr(0, 80));
    // An old message could upset the count of exactly one below, and a file left by an earlier
    // case could stand in for a missing one.
    logLines.clear();
    std::filesystem::remove(directory + "/assets/Levels/Level_7.json");
    if (c.exists) writeAsset("Levels/Level_7.json", c.text);
    // A new tile grid for each case, so a cell found in it could only come from this broken file.
    auto cellGrid = std::make_shared<Level::TileGrid>(9, 9);
    Level level(cookies, cellGrid, "Levels/Level_7.json");
    EXPECT_FALSE(level.isValid());
    // The player sees this text: the file by its place under the asset root, not the disk path.
    EXPECT_EQ(level.getError().rfind("Levels/Level_7.json: ", 0), 0u) << level.getError();
    EXPECT_EQ(level.getError().find(directory), std::string::npos) << level.getError();
    EXPECT_NE(level.getError().find(c.fault), std::string::npos) << level.getError();
    EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                            [&](const std::string& l) { return l == "Level: " + level.getError(); }),
              1);
    // Nothing of a broken file is used, and a broken level can still be asked to fill itself.
    EXPECT_EQ(level.getTargetScore(), 0);
    for (const auto& cell : cellGrid->getArray()) EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(level.shuffle()->Length(), 0u);
    EXPECT_TRUE(level.getPossibleSwaps().empty());
  }
}

TEST_F(LevelFileTest, DestroyedLevelEmptiesTheSharedGrids) {
  {
    auto level = load("{\"tiles\":" + fullBoard + ",\"targetScore\":1,\"moves\":1,\"time\":1,\"isTimed\":0}");
    level->shuffle();
    // Cleared after the shuffle, so only what the destruction writes is counted.
    logLines.clear();
  }
  EXPECT_TRUE(logged("Deleted Level"));
  // The fixture still holds both grids; they have shrunk to length 0 rather than keeping 81 empty
  // entries.
  EXPECT_EQ(cookies->Length(), 0u);
  EXPECT_EQ(tiles->Length(), 0u);
  EXPECT_EQ(countLogged("deleted cookie"), 81);
}
