#include "EngineFixture.h"
#include "GameHelper.h"
#include "engine/Action.h"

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
