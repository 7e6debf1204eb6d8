#include "EngineFixture.h"
#include "GameHelper.h"
#include "NodeBinder.h"
#include "engine/Action.h"
#include "engine/Button.h"
#include "engine/Label.h"
#include "engine/Sprite.h"

using namespace engine;

class GameHelperTest : public EngineTest {
 protected:
  static Node::Ptr named(const std::string& name, Node* parent) {
    auto n = Node::create();
    n->setName(name);
    if (parent) parent->addChild(n);
    return n;
  }
  std::vector<std::string> visited() const {
    std::vector<std::string> out;
    for (auto& l : logLines)
      if (l.rfind("Node: ", 0) == 0) out.push_back(l.substr(6));
    return out;
  }
};

TEST_F(GameHelperTest, FindIsDepthFirstPreOrderAndLogsEveryNodeItVisits) {
  // Canvas
  //   panel
  //     inner
  //       button   <- deeper, but in the earlier child's subtree
  //   button
  auto canvas = named("Canvas", scene.get());
  auto panel = named("panel", canvas.get());
  auto inner = named("inner", panel.get());
  auto deep = named("button", inner.get());
  auto shallow = named("button", canvas.get());

  EXPECT_EQ(GameHelper::findNodeRecursive(canvas.get(), "button"), deep.get());
  EXPECT_EQ(visited(), (std::vector<std::string>{"Canvas", "panel", "inner", "button"}));

  logLines.clear();
  EXPECT_EQ(GameHelper::findNodeRecursive(canvas.get(), "Canvas"), canvas.get());
  EXPECT_EQ(visited(), std::vector<std::string>{"Canvas"});  // its own name: children not visited

  logLines.clear();
  EXPECT_EQ(GameHelper::findNodeRecursive(canvas.get(), "title"), nullptr);
  EXPECT_EQ(visited(), (std::vector<std::string>{"Canvas", "panel", "inner", "button", "button"}));
}

TEST_F(GameHelperTest, PauseReachesTheChildrenOfThatMomentOnly) {
  GameHelper::pauseRecursive(nullptr, true);  // nothing happens
  auto layer = named("layer", scene.get());
  auto before = named("before", layer.get());
  auto grandchild = named("grandchild", before.get());
  GameHelper::pauseRecursive(layer.get(), true);
  auto after = named("after", layer.get());
  for (auto* n : {layer.get(), before.get(), grandchild.get(), after.get()})
    n->runAction(MoveBy::create(0.5, {10, 0}));
  backend.advance(0.5);
  EXPECT_EQ(layer->getPositionX(), 0);
  EXPECT_EQ(before->getPositionX(), 0);
  EXPECT_EQ(grandchild->getPositionX(), 0);
  EXPECT_EQ(after->getPositionX(), 10);
  GameHelper::pauseRecursive(layer.get(), false);
  backend.advance(0.5);
  EXPECT_EQ(grandchild->getPositionX(), 10);
  EXPECT_FALSE(layer->isPaused());
}

// A screen binds each named node in one line; what is missing or of another kind is named once,
// with the scene file, and the screen can refuse to start.
TEST_F(GameHelperTest, TheBinderFindsEachNodeByNameChecksItsKindAndNamesWhatIsWrong) {
  // Canvas
  //   TopPanel
  //     scoreLabel (Label)
  //   endPanel
  //     share (Button)
  //   toast
  //     share (Button)   <- the same name in another panel
  //     badge (Sprite)
  auto canvas = named("Canvas", scene.get());
  auto top = named("TopPanel", canvas.get());
  auto score = Label::create("0", "", 20);
  score->setName("scoreLabel");
  top->addChild(score);
  auto endPanel = named("endPanel", canvas.get());
  auto toast = named("toast", canvas.get());
  Button::Ptr shares[2];
  for (int i = 0; i < 2; ++i) {
    shares[i] = Button::create("");
    shares[i]->setName("share");
    (i == 0 ? endPanel : toast)->addChild(shares[i]);
  }
  auto badge = Sprite::create();
  badge->setName("badge");
  toast->addChild(badge);

  Label* scoreLabel = nullptr;
  Button* endShare = nullptr;
  Button* toastShare = nullptr;
  Node* panel = nullptr;
  {
    logLines.clear();
    NodeBinder bind(canvas.get(), "creator/Test.scenepack");
    EXPECT_EQ(bind(scoreLabel, "scoreLabel"), score.get());  // anywhere below the root
    bind(endShare, "endPanel/share");
    bind(toastShare, "toast/share");
    bind(panel, "TopPanel");
    EXPECT_TRUE(bind.ok());
    EXPECT_EQ(bind.describe(), "");
    EXPECT_TRUE(logLines.empty());  // no line per node visited
  }
  EXPECT_EQ(scoreLabel, score.get());
  EXPECT_EQ(endShare, shares[0].get());
  EXPECT_EQ(toastShare, shares[1].get());
  EXPECT_EQ(panel, top.get());

  Label* badgeText = nullptr;
  Button* missing = nullptr;
  Button* notThere = nullptr;
  NodeBinder bind(canvas.get(), "creator/Test.scenepack");
  bind(scoreLabel, "scoreLabel");
  EXPECT_EQ(bind(badgeText, "toast/badge"), nullptr);
  bind(missing, "endPanel/retry");
  bind(notThere, "TopPanel/share");  // a share button exists, but not below TopPanel
  EXPECT_FALSE(bind.ok());
  EXPECT_EQ(badgeText, nullptr);
  EXPECT_EQ(bind.getFaults(), (std::vector<std::string>{"creator/Test.scenepack: node toast/badge is a Sprite, not a Label",
                                                         "creator/Test.scenepack has no node endPanel/retry",
                                                         "creator/Test.scenepack has no node TopPanel/share"}));
  EXPECT_EQ(bind.describe(), "creator/Test.scenepack: node toast/badge is a Sprite, not a Label (and 2 more)");
  EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                          [](const std::string& l) { return l.rfind("NodeBinder: creator/Test.scenepack", 0) == 0; }),
            3);

  // A scene file without its root node: everything is missing, nothing crashes.
  NodeBinder none(nullptr, "creator/Empty.scenepack");
  EXPECT_EQ(none(panel, "TopPanel"), nullptr);
  EXPECT_EQ(none.describe(), "creator/Empty.scenepack has no node TopPanel");
}
