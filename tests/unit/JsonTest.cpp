// The JSON reading helper: its depth and size caps at their edges, per caller, and faults that
// name the source without the path on disk.

#include <rapidjson/document.h>

#include "TestSupport.h"
#include "engine/Json.h"

namespace {

// Pins the limits of a JSON reader that has two entry points, one taking text and one taking a
// file under the asset root, both filling a caller's document and error string. Many cases sit in
// pairs, one exactly at a limit and one just past it. The document and the error are reused
// between calls, so the tests also show that a refused text leaves a null document instead of the
// previous result.
std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

using JsonTest = GameTest;

TEST_F(JsonTest, DepthCapCountsArraysAndObjectsAndStopsAtTheBracketTooDeep) {
  struct Case {
    const char* what;
    std::string text;
    int maxDepth;
    std::string fault;  // empty: accepted
  };
  std::string objects;
  for (int i = 0; i < 64; ++i) objects += "{\"a\":";
  // Each level adds the five bytes {"a": to the text. With one array in front, the object opening
  // level 65 is the 64th, at byte 1 + 63 * 5 = 316, the offset expected below.
  objects += "1" + std::string(64, '}');
  const Case cases[] = {
      {"arrays at the cap", nestedArrays(64), 64, ""},
      {"arrays one past the cap", nestedArrays(65), 64, "reply: too deeply nested (more than 64 levels) at byte 64"},
      {"objects at the cap", objects, 64, ""},
      {"objects one past the cap", "[" + objects + "]", 64, "too deeply nested (more than 64 levels) at byte 316"},
      // Closing a level gives it back: two siblings each at the cap.
      {"siblings at the cap", "[" + nestedArrays(63) + "," + nestedArrays(63) + "]", 64, ""},
      {"a caller's own cap", nestedArrays(3), 2, "too deeply nested (more than 2 levels) at byte 2"},
      {"a million brackets", std::string(1000000, '['), 64, "at byte 64"},
      {"closing brackets only", std::string(100000, ']'), 64, "not valid JSON at byte 0: Invalid value."},
      {"only blanks", " \n\t ", 64, "not valid JSON at byte 4: The document is empty."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rapidjson::Document document;
    std::string error;
    // The size cap of 2000000 lies above the longest text here, so the million brackets are
    // refused for their depth and not for their length.
    const bool parsed = engine::Json::parse(c.text, "reply", document, error, {2000000, c.maxDepth});
    EXPECT_EQ(parsed, c.fault.empty()) << error;
    if (parsed) {
      EXPECT_TRUE(document.IsArray() || document.IsObject());
    } else {
      // Matched as a part of the message, since some cases leave out the source name in front.
      EXPECT_NE(error.find(c.fault), std::string::npos) << error;
      EXPECT_TRUE(document.IsNull());
    }
  }
}

TEST_F(JsonTest, SizeCapIsTheCallersAndRefusesFilesBeforeParsing) {
  const std::string text = "[\"" + std::string(98, 'x') + "\"]";  // 102 bytes
  rapidjson::Document document;
  std::string error;
  // The cap is inclusive: 102 bytes pass a cap of 102 and fail one of 101.
  EXPECT_TRUE(engine::Json::parse(text, "reply", document, error, {102}));
  EXPECT_FALSE(engine::Json::parse(text, "reply", document, error, {101}));
  EXPECT_EQ(error, "reply: larger than 101 bytes");
  // The successful call above left an array in this document; the refusal has to clear it.
  EXPECT_TRUE(document.IsNull());

  writeAsset("Levels/big.json", text);
  EXPECT_TRUE(engine::Json::readAsset("Levels/big.json", document, error, {102}));
  // Has to stop the test on failure, because indexing a document that is not an array trips an
  // assertion inside rapidjson.
  ASSERT_TRUE(document.IsArray());
  EXPECT_EQ(document[0].GetStringLength(), 98u);
  EXPECT_FALSE(engine::Json::readAsset("Levels/big.json", document, error, {101}));
  EXPECT_EQ(error, "Levels/big.json: larger than 101 bytes");
}

TEST_F(JsonTest, FaultsNameTheFileUnderTheAssetRootAndKeepStrictNumbers) {
  rapidjson::Document document;
  std::string error;
  EXPECT_FALSE(engine::Json::readAsset("Levels/none.json", document, error));
  EXPECT_EQ(error, "Levels/none.json: no such file");

  writeAsset("Levels/broken.json", "{\"a\": 1,}");
  EXPECT_FALSE(engine::Json::readAsset("Levels/broken.json", document, error));
  // Offsets count from 0: the comma is byte 7, and the closing brace standing where a name is due
  // is byte 8.
  EXPECT_EQ(error, "Levels/broken.json: not valid JSON at byte 8: Missing a name for object member.");

  writeAsset("Levels/empty.json", "");
  EXPECT_FALSE(engine::Json::readAsset("Levels/empty.json", document, error));
  EXPECT_EQ(error, "Levels/empty.json: not valid JSON at byte 0: The document is empty.");

  writeAsset("Levels/numbers.json", "[20, 20.0, 2e1, 3000000000, -1]");
  ASSERT_TRUE(engine::Json::readAsset("Levels/numbers.json", document, error)) << error;
  // Only a plain integer within the int range counts as an int. 20.0 and 2e1 have whole values but
  // parse as doubles, and 3000000000 is above 2147483647.
  EXPECT_TRUE(document[0].IsInt());
  EXPECT_FALSE(document[1].IsInt());
  EXPECT_FALSE(document[2].IsInt());
  EXPECT_FALSE(document[3].IsInt());
  EXPECT_TRUE(document[4].IsInt());

  // Trailing text after the value is a fault, as it always was, also behind a NUL byte.
  EXPECT_FALSE(engine::Json::parse("{} {}", "reply", document, error));
  EXPECT_EQ(error, "reply: not valid JSON at byte 3: The document root must not be followed by other values.");
  // The explicit length of 6 keeps the bytes behind the NUL; built from the literal alone, the
  // string would end after the blank and be accepted.
  EXPECT_FALSE(engine::Json::parse(std::string("{} \0{}", 6), "reply", document, error));
  EXPECT_EQ(error, "reply: not valid JSON at byte 3: The document root must not be followed by other values.");
  EXPECT_TRUE(document.IsNull());

  // A number past the largest double is refused, never taken for infinity.
  for (const char* text : {"[2e308]", "[-2e308]", "[1111111111111111111111e300]"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(engine::Json::parse(text, "reply", document, error));
    EXPECT_NE(error.find("reply: not valid JSON at byte "), std::string::npos) << error;
    EXPECT_NE(error.find(": Number too big to be stored in double."), std::string::npos) << error;
    EXPECT_TRUE(document.IsNull());
  }
  // The largest finite double is still accepted, and so is a number too small for a double: only
  // overflow is a fault.
  EXPECT_TRUE(engine::Json::parse("[1.7976931348623157e308, 1e-400]", "reply", document, error)) << error;
}
