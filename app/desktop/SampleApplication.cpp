/*
 * Runs one scene file, read from disk or from the asset root, and animates it when the scene is
 * named engineSample. Start-up sets the frame interval and design resolution, adds the sprite
 * frames if their list exists, then loads and runs the scene. For the sample it adds a drop to the
 * sweets and a touch listener to the button, which counts taps in the application object, shows
 * the count in a label and makes the sweets jump.
 */
#include "SampleApplication.h"

#include <fstream>
#include <sstream>

#include "engine/Action.h"
#include "engine/Audio.h"
#include "engine/Button.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/SceneReader.h"
#include "engine/SpriteFrame.h"

using namespace engine;

namespace {

// A path on disk if there is such a file, else a file under the asset root.
std::shared_ptr<Scene> loadScene(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return SceneReader::load(path);
  std::ostringstream text;
  text << in.rdbuf();
  return SceneReader::loadFromText(text.str(), path);
}

}  // namespace

bool SampleApplication::applicationDidFinishLaunching() {
  Director& director = Director::shared();
  director.setAnimationInterval(1.0 / 60);
  director.setDesignResolution({1080, 1920});
  if (FileUtils::assetExists("GameTextures.plist"))
    SpriteFrameCache::shared().addSpriteFramesWithFile("GameTextures.plist", "GameTextures.png");

  auto scene = loadScene(scenePath.empty() ? sample : scenePath);
  if (!scene) return false;  // the reader has said why
  director.runWithScene(scene);
  // The sample's button and sweets come alive however the sample file was reached.
  if (scene->getName() != "engineSample") return true;

  Node* canvas = scene->getChildByName("Canvas");
  Node* sweets = canvas->getChildByName("sweets");
  auto* status = dynamic_cast<Label*>(canvas->getChildByName("status"));
  auto* button = dynamic_cast<Button*>(canvas->getChildByName("buttonTry"));
  if (sweets) {
    // The sweets drop in one after the other and settle: then nothing moves.
    int i = 0;
    for (const auto& sweet : sweets->getChildren()) {
      const Vec2 home = sweet->getPosition();
      sweet->setPosition(home.x, home.y + 900);
      sweet->setOpacity(0);
      // Delays grow by 0.12 s per sweet: the first starts at once, the third after 0.24 s. Until
      // its turn a sweet waits unseen, 900 above home.
      sweet->runAction(Sequence::create({DelayTime::create(0.12 * i++),
                                         Spawn::create({FadeIn::create(0.2),
                                                        EaseBounceOut::create(MoveTo::create(0.9, home))})}));
    }
  }
  if (button) {
    // The listener keeps plain pointers to this application and to nodes of the scene, so they
    // must outlive the button's touches.
    button->addTouchEventListener([this, sweets, status](Node*, TouchEventType type) {
      if (type == TouchEventType::BEGAN) Audio::shared().playEffect("Sounds/Tap.wav", false, 1.0f, 0.0f, 1.0f);
      if (type != TouchEventType::ENDED) return;
      ++taps;
      if (status) status->setString("Tapped " + std::to_string(taps) + (taps == 1 ? " time" : " times"));
      if (!sweets) return;
      int i = 0;
      for (const auto& sweet : sweets->getChildren()) {
        sweet->stopActionByTag(7);
        auto jump = Sequence::create({DelayTime::create(0.05 * i++), EaseOut::create(MoveBy::create(0.2, {0, 120}), 2),
                                      EaseBounceOut::create(MoveBy::create(0.5, {0, -120}))});
        jump->setTag(7);
        // Both moves are relative: a jump cut off at height 70 would make the next one end at 70.
        // Starting from 0 ends it at 0.
        sweet->setPositionY(0);
        sweet->runAction(jump);
      }
    });
  }
  log("sample: the engine's sample scene is up");
  return true;
}
