#include "ScreenKit.h"

#include "CookieType.h"
#include "PlayerStats.h"
#include "engine/Action.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/SceneReader.h"

using namespace engine;

namespace screens {

namespace {

constexpr const char* textFont = "res/CarterOne.ttf";
constexpr float messageMargin = 90;

Size designSize() { return Director::shared().getDesignSize(); }

std::string highlightedName(int kind) { return CookieType(kind).highlightedSpriteName() + "@3x.png"; }

}  // namespace

std::string withoutAssetRoot(std::string text) {
  std::string root = FileUtils::assetRoot();
  if (root.empty()) return text;
  if (root.back() != '/') root += '/';
  for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) text.erase(at, root.size());
  return text;
}

Label::Ptr messageLabel(const std::string& message, float fontSize) {
  auto label = Label::create(message, textFont, fontSize);
  label->setDimensions(designSize().width - 2 * messageMargin, 0);
  label->setAlignment(TextHAlign::Center, TextVAlign::Center);
  label->setTextColor({120, 70, 140, 255});
  return label;
}

std::shared_ptr<Scene> messageScene(const std::string& given) {
  const std::string message = withoutAssetRoot(given);
  log("screens: %s", message.c_str());
  auto scene = Scene::create();
  auto canvas = Node::create();
  canvas->setName("Canvas");
  scene->addChild(canvas);
  canvas->addChild(LayerColor::create({255, 228, 240, 255}, designSize()));
  auto label = messageLabel(message, 56);
  label->setPosition(designSize().width / 2, designSize().height / 2);
  canvas->addChild(label);
  return scene;
}

std::shared_ptr<Scene> loadScreen(const std::string& sceneFile, Node*& canvas) {
  auto root = SceneReader::load(sceneFile);
  canvas = root ? root->getChildByName("Canvas") : nullptr;
  if (canvas) return root;
  canvas = nullptr;
  return messageScene("This screen could not be loaded.\n(" + sceneFile + ")");
}

DialogStyle dialogStyle() {
  DialogStyle style;
  style.titleFont = "res/PUSAB.ttf";
  style.textFont = textFont;
  style.buttonImage = "creator/ButtonWideGreen.png";
  style.panel = {255, 246, 236, 255};
  style.title = {214, 84, 150, 255};
  style.text = {107, 79, 143, 255};
  style.buttonText = {255, 255, 255, 255};
  return style;
}

void onTapped(Button* button, std::function<void()> action) {
  if (!button) return;
  button->addTouchEventListener([action](Node*, TouchEventType type) {
    if (type == TouchEventType::BEGAN) PlayerStats::playButtonSoundOnNode();
    if (type == TouchEventType::ENDED) action();
  });
}

void onTouchBegan(Button* button, std::function<void()> action) {
  if (!button) return;
  button->addTouchEventListener([action](Node*, TouchEventType type) {
    if (type != TouchEventType::BEGAN) return;
    PlayerStats::playButtonSoundOnNode();
    action();
  });
}

void slidePanel(Node* panel, bool show) {
  if (!panel) return;
  const float by = show ? designSize().height / 2 - panel->getPositionY() : 3000.0f;
  if (!PlayerStats::getReducedMotion()) {
    panel->runAction(MoveBy::create(panelSeconds, Vec2(0, by)));
    return;
  }
  // The panel fades in where it comes to rest, or fades out where it is and then goes; it
  // ends where a slide would have put it, at the same moment, and opaque again.
  if (show) {
    panel->setPosition(panel->getPosition() + Vec2(0, by));
    panel->setOpacity(0);
    panel->runAction(FadeTo::create(panelSeconds, 255));
    return;
  }
  auto moveAway = CallFunc::create([panel, by] {
    panel->setPosition(panel->getPosition() + Vec2(0, by));
    panel->setOpacity(255);
  });
  panel->runAction(Sequence::create({FadeTo::create(panelSeconds, 0), moveAway}));
}

std::string levelFileName(int level) { return "Levels/Level_" + std::to_string(level) + ".json"; }

std::shared_ptr<Level> fillMissionPanel(const MissionPanel& panel, int levelNumber, const MissionPanelStyle& style) {
  PlayerStats::saveCurrentLevel(levelNumber);
  auto level = std::make_shared<Level>(std::make_shared<Level::CookieGrid>(9, 9), std::make_shared<Level::TileGrid>(9, 9),
                                       levelFileName(levelNumber));
  PlayerStats::saveCurrentCollectableType();
  const int collectable = PlayerStats::getCurrentCollectableType();
  if (panel.collectable && collectable >= 1 && collectable <= CookieType::numberOfKinds) {
    panel.collectable->setSpriteFrame(highlightedName(collectable));
  }
  // The two other sweets only decorate the panel: they draw from the animations' generator,
  // so opening a panel never changes the boards a seed deals.
  for (Sprite* decoration : {panel.decoration2, panel.decoration3}) {
    const int kind = Random::cosmetic().nextInt(1, CookieType::numberOfKinds);
    if (!decoration) continue;
    if (style.decorationsFromFiles) decoration->setTexture("res/Sprites/" + highlightedName(kind));
    else decoration->setSpriteFrame(highlightedName(kind));
  }
  std::string line1, line2;
  if (level->isValid()) {
    line2 = "Earn a minimum of " + std::to_string(level->getTargetScore()) + " points.";
    if (level->getCollectableTarget() > 0) {
      line1 = "Collect at least " + std::to_string(level->getCollectableTarget()) + " chains of this candy" +
              (style.fullStopAfterCollectLine ? "." : "");
    } else {
      // Nothing to collect: no line about collecting none, and the score line moves up under
      // the sweets instead of leaving a hole above it.
      line1.swap(line2);
    }
  } else {
    line1 = "Level " + std::to_string(levelNumber) + " cannot be played.";
    line2 = withoutAssetRoot(level->getError());
  }
  if (panel.goalLine1) panel.goalLine1->setString(line1);
  if (panel.goalLine2) panel.goalLine2->setString(line2);
  return level;
}

}  // namespace screens
