/*
 * Feeds scene text to the reader and checks both outcomes: a valid scene becomes a tree of typed
 * nodes carrying the values written in the file, and a broken one gives a null result with exactly
 * one log line. Scenes are written as temporary assets and loaded by their relative path, or
 * passed directly as text. The log lines gathered by the fixture are cleared before each failing
 * load, so every count belongs to one attempt.
 */
#include "EngineFixture.h"
#include "TestAssets.h"
#include "engine/Button.h"
#include "engine/Label.h"
#include "engine/SceneReader.h"
#include "engine/ScrollView.h"
#include "engine/Sprite.h"

using namespace engine;

class SceneReaderTest : public EngineTest {
 protected:
  TestAssets assets;
  // Puts the given children inside the smallest scene used here, a root holding a Canvas layer.
  // The tail closes, in order, the Canvas children, Canvas, the root's children, the root and the
  // document, so the argument must be a comma-separated list of objects without a trailing comma.
  static std::string wrap(const std::string& canvasChildren) {
    return R"({"format": "nibblebox-scene", "version": 1, "root": {"name": "root", "children": [
      {"kind": "layer", "name": "Canvas", "children": [)" + canvasChildren + "]}]}}";
  }
};

// Each value in the scene differs from its neighbours where it can, so a field read into the wrong
// property shows up. Lookups go through a null check before use, and the casts also prove that
// each kind made the right class.
TEST_F(SceneReaderTest, AValidFileBuildsTheTreeWithEveryField) {
  // Written before the load because the title has no size of its own in the scene and takes the 40
  // x 20 of this picture.
  assets.png("res/panel.png", 40, 20, {{0, 0, 40, 20, 200, 10, 10}});
  assets.text("creator/Sample.scenepack", wrap(R"(
    {"kind": "sprite", "name": "title", "image": "res/panel.png", "position": [540, 1500, 2],
     "anchor": [0.5, 0], "scale": [1.5, 2], "rotation": 10, "opacity": 128, "color": [255, 0, 0], "zOrder": 4},
    {"kind": "node", "name": "popupMissionLayer", "position": [540, 4000], "visible": false, "children": [
      {"kind": "label", "name": "popupMissionTextLine1", "text": "Collect at least 5 chains", "fontSize": 35,
       "width": 400, "lineHeight": 40, "align": "center", "textColor": [10, 20, 30, 200]},
      {"kind": "button", "name": "buttonMissionOK", "normal": "res/panel.png", "title": "OK",
       "titleFontSize": 30, "enabled": false, "swallowTouches": false, "size": [300, 120]}
    ]},
    {"kind": "scrollView", "name": "New ScrollView", "size": [1080, 1200], "innerSize": [1080, 4000],
     "children": [{"kind": "node", "name": "section1"}, {"kind": "node", "name": "section2"}]}
  )"));
  auto s = SceneReader::load("creator/Sample.scenepack");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getName(), "root");
  Node* canvas = s->getChildByName("Canvas");
  ASSERT_NE(canvas, nullptr);
  auto* title = dynamic_cast<Sprite*>(canvas->getChildByName("title"));
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->hasImage());
  // The content size stays unscaled: the scale of 1.5 by 2 does not turn it into 60 x 80.
  EXPECT_EQ(title->getContentSize(), Size(40, 20));
  EXPECT_EQ(title->getPosition(), Vec2(540, 1500));
  EXPECT_EQ(title->getPositionZ(), 2);
  // Halves such as 0.5 and 1.5 are exact in binary floating point, so plain equality is enough.
  EXPECT_EQ(title->getAnchorPoint(), Vec2(0.5f, 0));
  EXPECT_EQ(title->getScaleX(), 1.5f);
  EXPECT_EQ(title->getScaleY(), 2);
  EXPECT_EQ(title->getRotation(), 10);
  EXPECT_EQ(title->getOpacity(), 128);
  EXPECT_EQ(title->getColor(), Color3B(255, 0, 0));
  EXPECT_EQ(title->getLocalZOrder(), 4);
  // The scene lists title first, ahead of two siblings with no zOrder, so finding it at the back
  // shows that the children were sorted rather than kept in file order.
  EXPECT_EQ(canvas->getChildren().back().get(), title);  // highest z-order drawn last

  Node* popup = canvas->getChildByName("popupMissionLayer");
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->isVisible());
  auto* line = dynamic_cast<Label*>(popup->getChildByName("popupMissionTextLine1"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->getString(), "Collect at least 5 chains");
  EXPECT_EQ(line->getWidth(), 400);
  EXPECT_EQ(line->getLineHeight(), 40);
  EXPECT_EQ(line->getHorizontalAlignment(), TextHAlign::Center);
  EXPECT_EQ(line->getTextColor(), Color4B(10, 20, 30, 200));
  auto* ok = dynamic_cast<Button*>(popup->getChildByName("buttonMissionOK"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->getTitleText(), "OK");
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_FALSE(ok->isSwallowTouches());
  // The size given in the scene wins over the button picture's 40 x 20.
  EXPECT_EQ(ok->getContentSize(), Size(300, 120));

  auto* map = dynamic_cast<ScrollView*>(canvas->getChildByName("New ScrollView"));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->getInnerContainerSize(), Size(1080, 4000));
  // The scroll view reports the two sections themselves as its children, in file order, with no
  // inner container node in between.
  ASSERT_EQ(map->getChildren().size(), 2u);
  EXPECT_EQ(map->getChildren()[1]->getName(), "section2");
}

// Each case is broken in one way, and the expected text pins down where the reader noticed it.
// Node paths are built from names, with a zero-based index standing in for a missing name.
TEST_F(SceneReaderTest, ABrokenFileGivesNoTreeAndOneLineNamingFileNodeAndFault) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;  // part of the one log line
  };
  // Byte offsets count from zero: the "not json" text is 11 bytes long, so its fault lies at its
  // end, and in "deep" the brackets at bytes 0 to 63 fill the 64 levels, so the one at byte 64
  // fails. "deep children" leaves the offset out because the wrapper already uses some bytes and
  // levels. In "oversized" the run of x alone equals the limit, so the text around it takes the
  // file over. In "unnamed node" the second child is at fault, hence [1].
  const Case cases[] = {
      {"not json", "{\"format\": ", "Broken.scenepack: not valid JSON at byte 11"},
      {"empty", "", "Broken.scenepack: not valid JSON at byte 0: The document is empty."},
      {"deep", std::string(200000, '['), "Broken.scenepack: too deeply nested (more than 64 levels) at byte 64"},
      {"deep children", wrap(std::string(200000, '[')), "too deeply nested (more than 64 levels) at byte"},
      {"oversized",
       wrap(R"({"kind": "label", "name": "l", "text": ")" + std::string(SceneReader::maximumFileBytes, 'x') + "\"}"),
       "Broken.scenepack: larger than 1048576 bytes"},
      {"wrong format", R"({"format": "other", "version": 1, "root": {}})", "field \"format\" must be"},
      {"no canvas", R"({"format": "nibblebox-scene", "version": 1, "root": {"name": "root"}})", "no child named \"Canvas\""},
      {"unknown kind", wrap(R"({"kind": "particle", "name": "fx"})"), "/root/Canvas/fx: unknown kind \"particle\""},
      {"missing kind", wrap(R"({"name": "x"})"), "/root/Canvas/x: field \"kind\" is missing"},
      {"wrong type", wrap(R"({"kind": "node", "name": "a", "children": [{"kind": "sprite", "name": "b", "opacity": "full"}]})"),
       "/root/Canvas/a/b: field \"opacity\" must be an integer from 0 to 255"},
      {"out of range", wrap(R"({"kind": "label", "name": "l", "color": [0, 300, 0]})"),
       "/root/Canvas/l: field \"color\" must hold integers from 0 to 255"},
      {"unnamed node", wrap(R"({"kind": "node"}, {"kind": "node", "position": [1]})"),
       "/root/Canvas/[1]: field \"position\" must be [x, y] or [x, y, z]"},
      {"typo", wrap(R"({"kind": "button", "name": "b", "titel": "OK"})"), "/root/Canvas/b: field \"titel\" is not known"},
      {"bad enum", wrap(R"({"kind": "label", "name": "l", "align": "middle"})"), "field \"align\" must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same path, so this also relies on load reading the file afresh
    // each time.
    assets.text("creator/Broken.scenepack", c.text);
    logLines.clear();
    EXPECT_EQ(SceneReader::load("creator/Broken.scenepack"), nullptr);
    // Stops the test before logLines[0] is read from an empty list, and also rejects a second line
    // about the same fault.
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find("creator/Broken.scenepack"), std::string::npos) << logLines[0];
    EXPECT_NE(logLines[0].find(c.expected), std::string::npos) << logLines[0];
  }
  logLines.clear();
  EXPECT_EQ(SceneReader::load("creator/Missing.scenepack"), nullptr);
  ASSERT_EQ(logLines.size(), 1u);
  // The file by its place under the asset root, never the path on disk.
  EXPECT_EQ(logLines[0], "scene reader: creator/Missing.scenepack: no such file");

  // Text given directly is held to the same caps.
  logLines.clear();
  // No file is written here: the second argument only supplies the name shown in the log line.
  EXPECT_EQ(SceneReader::loadFromText(std::string(200000, '['), "deep.scenepack"), nullptr);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_EQ(logLines[0], "scene reader: deep.scenepack: too deeply nested (more than 64 levels) at byte 64");
}
