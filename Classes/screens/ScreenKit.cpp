#include "ScreenKit.h"

#include <algorithm>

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
  // The slash goes with the root, so with root "/data/assets" the text
  // "/data/assets/Levels/Level_3.json" becomes "Levels/Level_3.json". An empty root has to return
  // before this: it would turn into "/" and strip every slash from the text.
  if (root.back() != '/') root += '/';
  // After an erase the rest of the text has moved down to `at`, so the search resumes there and
  // also finds a root that follows directly.
  for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) text.erase(at, root.size());
  return text;
}

namespace {

float widthOfText(const std::string& text, float fontSize) {
  return text.empty() ? 0 : Label::create(text, textFont, fontSize)->getContentSize().width;
}

// Where to break a word that is wider than a line: after the last '/', '.', '_' or '-' that
// leaves a head short enough, else after the last whole character that does. At least one
// character goes on each line, so the breaking always ends.
size_t breakPoint(const std::string& word, float fontSize, float width) {
  size_t fits = 0;  // the longest head, on a character boundary, that fits
  for (size_t end = 1; end <= word.size(); ++end) {
    if (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) continue;
    if (widthOfText(word.substr(0, end), fontSize) > width) break;
    fits = end;
  }
  if (fits == 0) {
    fits = 1;
    while (fits < word.size() && (static_cast<unsigned char>(word[fits]) & 0xC0) == 0x80) ++fits;
    return fits;
  }
  const size_t mark = word.find_last_of("/._-", fits - 1);
  return mark != std::string::npos && mark + 1 < fits ? mark + 1 : fits;
}

// The text with a line break inside every word too wide for a line of `width`: the label wraps
// between words only, and keeps a longer word whole, running off both sides when centred.
std::string breakLongWords(const std::string& text, float fontSize, float width) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find_first_of(" \n", start), text.size());
    std::string word = text.substr(start, end - start);
    while (widthOfText(word, fontSize) > width) {
      const size_t at = breakPoint(word, fontSize, width);
      out += word.substr(0, at) + "\n";
      word.erase(0, at);
    }
    out += word;
    if (end < text.size()) out += text[end];
    start = end + 1;
  }
  return out;
}

}  // namespace

Label::Ptr messageLabel(const std::string& message, float fontSize) {
  const float width = designSize().width - 2 * messageMargin;
  auto label = Label::create(breakLongWords(message, fontSize, width), textFont, fontSize);
  label->setDimensions(width, 0);
  label->setAlignment(TextHAlign::Center, TextVAlign::Center);
  label->setTextColor({120, 70, 140, 255});
  return label;
}

std::shared_ptr<Scene> messageScene(const std::string& given, std::function<void()> leave) {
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
  scene->setBackHandler(std::move(leave));
  return scene;
}

std::shared_ptr<Scene> loadScreen(const std::string& sceneFile, Node*& canvas, std::function<void()> leave) {
  auto root = SceneReader::load(sceneFile);
  canvas = root ? root->getChildByName("Canvas") : nullptr;
  if (canvas) return root;
  canvas = nullptr;
  return messageScene("This screen could not be loaded.\n(" + sceneFile + ")", std::move(leave));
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
  // A missing button is ignored, so callers may pass the result of a failed lookup.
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
  if (panel.title) panel.title->setString("Level " + std::to_string(levelNumber));
  return level;
}

}  // namespace screens
