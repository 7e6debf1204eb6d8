#pragma once
// The keyboard's and the pad's focus over a screen's buttons: which buttons the keys can reach
// now, the one they point at, moving it (Tab order, or the nearest button in an arrow's
// direction), pressing it as a tap would, and the frame drawn around it in the game's
// highlight colours (gold and white).

#include <memory>
#include <vector>

#include "engine/Geometry.h"
#include "engine/Keys.h"
#include "engine/Node.h"

namespace engine {

class Button;
class RenderContext;

// The game's highlight as a frame: a gold rim with a white line inside, along the edges of the
// node's content size (the board's cursor is one).
class HighlightFrame : public Node {
 public:
  static std::shared_ptr<HighlightFrame> create(Size size);
  void draw(RenderContext& context, const Affine& toScreen, std::uint8_t opacity) override;
};

class FocusRing {
 public:
  // The buttons a tap could press now under `root`, in Tab order (the tree's drawing order):
  // shown, enabled, not paused, with something to do, and on screen, or inside a scroll view
  // that is on screen (the view scrolls to the one focused).
  static std::vector<Button*> reachable(Node* root);

  // The button focused, when it is still reachable under `root`; null otherwise.
  Button* focused(Node* root) const;
  // Moves the focus by a direction or Next/Previous. A focus that points at nothing reachable
  // first lands on `start` (or the first button) without moving on. False when no button is
  // reachable.
  bool move(Node* root, Node* start, Key key);
  // Puts the focus on a button (the screen's choice, after a panel opens).
  void focus(Button* button);
  // Presses the focused button as a tap would: touch began, then ended (cancelled when the
  // began disabled it). False when nothing reachable is focused.
  bool press(Node* root);
  // The frame shows while the keys are in use; a touch hides it until the next key.
  void setShown(bool value);
  bool isShown() const { return shown; }
  void forget();

  // The frame around the focused button, in design space.
  void draw(RenderContext& context, Node* root) const;

 private:
  std::weak_ptr<Node> current;
  bool shown = false;
};

// A button's bounds in scene space.
Rect worldBounds(const Node* node);

}  // namespace engine
