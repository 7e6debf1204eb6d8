#pragma once
// What every menu screen does the same way: building its node tree from its scene file,
// wiring buttons (tap sound on touch began, action on touch ended), sliding panels in and out,
// and filling a mission panel with a level's goals.

#include <functional>
#include <memory>
#include <string>

#include "Level.h"
#include "engine/Button.h"
#include "engine/Dialog.h"
#include "engine/Label.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"

namespace screens {

// Reads "creator/<screen>.scenepack". Returns the scene and sets `canvas` to its "Canvas";
// a file that cannot be read gives a message scene naming the file (and `canvas` null), so the
// player sees what is wrong instead of a black window, and the back key leads out by `leave`.
std::shared_ptr<engine::Scene> loadScreen(const std::string& sceneFile, engine::Node*& canvas,
                                          std::function<void()> leave);
// A message for the player names files by their place under the asset root
// ("Levels/Level_3.json"), never by where this machine keeps that root.
std::string withoutAssetRoot(std::string text);
// A centred message in the game's text font that wraps inside the screen, clear of its edges;
// a word too long for a line (a file name) is broken after a '/' or '.' where it can be.
engine::Label::Ptr messageLabel(const std::string& message, float fontSize);
// A scene that only says what went wrong (a scene file or a node missing), centred, with the
// asset root left out of file names. The back key (Esc, the mouse's back button) leaves it by
// `leave`, as it would leave the screen the message stands in for.
std::shared_ptr<engine::Scene> messageScene(const std::string& message, std::function<void()> leave);

// Builds a menu screen: its scene file, its layer under "Canvas" at z-order `z`, set up by the
// layer's initOptions(), and the back key doing `back` on it. A file that cannot be read, or one
// that lacks a node the screen needs (the layer's getLoadError()), gives a message naming what
// is wrong, and the back key still leads out of it through `leave`.
template <typename Screen>
std::shared_ptr<engine::Scene> buildScreen(const std::string& sceneFile, const std::string& screenName,
                                           std::function<void()> leave, std::function<void(Screen&)> back,
                                           int z = 100) {
  engine::Node* canvas = nullptr;
  auto scene = loadScreen(sceneFile, canvas, leave);
  if (!canvas) return scene;
  auto layer = engine::createNode<Screen>();
  if (!layer) return scene;
  canvas->addChild(layer, z);
  if (!layer->initOptions()) {
    return messageScene(screenName + " is incomplete: " + layer->getLoadError(), std::move(leave));
  }
  Screen* screen = layer.get();  // the scene owns the layer, and the handler lives in the scene
  scene->setBackHandler([screen, back] { back(*screen); });
  return scene;
}

// Alerts in the game's own look: its fonts, a cream card, ink text and green pill buttons.
engine::DialogStyle dialogStyle();

// The tap sound when a touch begins on the button, the action when it ends on it.
void onTapped(engine::Button* button, std::function<void()> action);
// The tap sound and the action, both when a touch begins.
void onTouchBegan(engine::Button* button, std::function<void()> action);

// Panels slide to the middle of the design height, or 3000 units up and out, over 0.3 s; with
// reduced motion they fade in and out in place instead, ending where the slide would.
void slidePanel(engine::Node* panel, bool show);
constexpr float panelSeconds = 0.3f;
constexpr float fadeSeconds = 0.3f;

// "Levels/Level_<n>.json".
std::string levelFileName(int level);

// The nodes of a mission panel (play scene, world map, main menu).
struct MissionPanel {
  engine::Sprite* collectable = nullptr;  // the sheet frame of the kind to collect
  engine::Sprite* decoration2 = nullptr;  // two sweets that only decorate the panel
  engine::Sprite* decoration3 = nullptr;
  // The collectable goal, then the target score; a level without a collectable goal has its
  // score line first and the second line empty.
  engine::Label* goalLine1 = nullptr;
  engine::Label* goalLine2 = nullptr;
  engine::Label* title = nullptr;  // in the panel's title area: "Level 13"
};
struct MissionPanelStyle {
  // The decorations come from files ("res/Sprites/<Kind>-Highlighted@3x.png") on the menus,
  // from the texture sheet in the play scene.
  bool decorationsFromFiles = true;
  // The main menu's collectable line ends with a full stop; the others do not.
  bool fullStopAfterCollectLine = false;
};
// Stores `levelNumber` as the current level, draws the collectable kind of the coming attempt,
// loads the level for its goals and fills the panel. A level file that cannot be read says so
// on the panel's two lines. Returns the level (for the goals only).
std::shared_ptr<Level> fillMissionPanel(const MissionPanel& panel, int levelNumber, const MissionPanelStyle& style);

}  // namespace screens
