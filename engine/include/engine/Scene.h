#pragma once
// The roots of what the director shows, and the plain full-screen layer the screens derive from.

#include <functional>

#include "engine/Keys.h"
#include "engine/Node.h"

namespace engine {

// A scene covers the design area; its anchor is the bottom-left corner.
class Scene : public Node {
 public:
  static std::shared_ptr<Scene> create();
  Scene();

  // What the screen's back button does, for the desktop's Esc and the mouse's back button
  // (and a phone's back key). A scene without one ignores them.
  void setBackHandler(std::function<void()> handler) { backHandler = std::move(handler); }
  bool hasBackHandler() const { return bool(backHandler); }
  // The handler now installed (empty when none), for an overlay that puts it back on closing.
  const std::function<void()>& getBackHandler() const { return backHandler; }
  // Runs the handler; false when there is none.
  bool handleBack();

  // Keys the screen answers itself before the focus does (the play scene's board cursor);
  // the handler returns true for a key it took.
  void setKeyHandler(std::function<bool(Key)> handler) { keyHandler = std::move(handler); }
  bool handleKey(Key key);
  // Where the keys' focus may go now: the panel that is up, or null for the whole screen.
  void setFocusScope(std::function<Node*()> scope) { focusScope = std::move(scope); }
  Node* getFocusScope() const { return focusScope ? focusScope() : nullptr; }
  // The button the focus lands on first (null: the first in Tab order).
  void setFocusStart(std::function<Node*()> start) { focusStart = std::move(start); }
  Node* getFocusStart() const { return focusStart ? focusStart() : nullptr; }
  // Told when a touch or a click comes after keys were used, so the screen's own cursor hides.
  void setPointerHandler(std::function<void()> handler) { pointerHandler = std::move(handler); }
  void pointerUsed();

 private:
  std::function<void()> backHandler;
  std::function<bool(Key)> keyHandler;
  std::function<Node*()> focusScope;
  std::function<Node*()> focusStart;
  std::function<void()> pointerHandler;
};

// A layer covers the design area too; screens derive from it and hold their handlers.
class Layer : public Node {
 public:
  static std::shared_ptr<Layer> create();
  Layer();
  virtual bool init() { return true; }
};

// A layer filled with one colour (the dialog's dimmer, backgrounds of samples).
class LayerColor : public Layer {
 public:
  static std::shared_ptr<LayerColor> create(Color4B colour, Size size);
  void draw(RenderContext& context, const Affine& toScreen, std::uint8_t opacity) override;
};

}  // namespace engine
