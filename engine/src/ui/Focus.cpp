/*
 * Lets keys move a focus among the buttons of a node tree, press the focused one and draw a frame
 * around it. The buttons are gathered afresh from the tree on each query, so hidden, disabled or
 * removed ones drop out without any notice to this code. What lasts between calls is a weak
 * pointer to the focused node and whether the frame is shown. A move picks its target by tree
 * order or by direction, then focus() stores it and scrolls it into view.
 */
#include "engine/Focus.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/Button.h"
#include "engine/Director.h"
#include "engine/ScrollView.h"
#include "render/RenderContext.h"

namespace engine {

namespace {

// The highlight of a chosen sweet: a gold rim with a white line inside it.
constexpr Color4B focusGold{255, 207, 63, 255};
constexpr Color4B focusWhite{255, 255, 255, 255};
// Both widths are measured inwards from the frame's outer edge. With a gap of 6, the gold covers 6
// units outside the button and 6 over its edge, and the white the next 5.
constexpr float goldWidth = 12;
constexpr float whiteWidth = 5;
constexpr float frameGap = 6;  // design units between the button and the frame

ScrollView* enclosingScrollView(const Node* node) {
  // Starts at the parent, so a scroll view passed in is not reported as enclosing itself.
  for (Node* n = node->getParent(); n; n = n->getParent())
    if (auto* view = dynamic_cast<ScrollView*>(n)) return view;
  return nullptr;
}

bool onScreen(const Rect& box) {
  const Size design = Director::shared().getDesignSize();
  const Vec2 middle(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2);
  // Judged by the centre, edges included: a box from x = -40 that is 100 wide has its middle at 10
  // and counts, though part of it is cut off.
  return middle.x >= 0 && middle.x <= design.width && middle.y >= 0 && middle.y <= design.height;
}

bool takesTaps(const Button& button) {
  if (!button.isEnabled() || button.isPaused() || !button.hasTouchHandler()) return false;
  // A button faded out completely is skipped even though it still counts as visible.
  if (!button.isVisibleInTree() || button.getDisplayedOpacity() == 0) return false;
  if (ScrollView* view = enclosingScrollView(&button)) {
    // Off the view's window is fine: the view scrolls to it. The view itself must be usable.
    return !view->isPaused() && onScreen(worldBounds(view));
  }
  return onScreen(worldBounds(&button));
}

void collect(Node* node, std::vector<Button*>& into) {
  // A hidden node rules out its whole subtree.
  if (!node->isVisible()) return;
  if (auto* button = dynamic_cast<Button*>(node); button && takesTaps(*button)) {
    into.push_back(button);
    return;  // a button's own children are its images and title
  }
  // Parents come before children and siblings in child order; this is the order that Next and
  // Previous follow. A scroll view returns its content here, so the buttons inside are found too.
  for (const auto& child : node->getChildren()) collect(child.get(), into);
}

Vec2 middleOf(const Node* node) {
  const Rect box = worldBounds(node);
  return {box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2};
}

// The nearest button in the direction, favouring those straight ahead over those off to a side.
Button* nearestTowards(const std::vector<Button*>& buttons, const Button* from, std::pair<int, int> direction) {
  const Vec2 origin = middleOf(from);
  const float dx = float(direction.first), dy = float(direction.second);
  Button* best = nullptr;
  float bestScore = std::numeric_limits<float>::max();
  for (Button* candidate : buttons) {
    if (candidate == from) continue;
    const Vec2 to = middleOf(candidate);
    // The distance along the direction (dot product) and the distance off it (cross product).
    const float ahead = (to.x - origin.x) * dx + (to.y - origin.y) * dy;
    const float aside = std::fabs((to.x - origin.x) * dy - (to.y - origin.y) * dx);
    // Drops what is level with or behind the start, and what lies more than 2.5 times as far aside
    // as ahead.
    if (ahead <= 1 || aside > ahead * 2.5f) continue;
    // Going right, a button at (100, 40) scores 100 + 80 = 180 and one at (150, 0) scores 150, so
    // the straight one wins though it is further ahead. On a tie the earlier in tree order stays.
    const float score = ahead + 2 * aside;
    if (score < bestScore) {
      bestScore = score;
      best = candidate;
    }
  }
  return best;
}

// The gold rim and the white line inside it, along the edges of `box` (node space).
void drawFrame(RenderContext& context, const Affine& toScreen, const Rect& box, std::uint8_t opacity) {
  auto ring = [&](float inset, float width, Color4B colour) {
    // Scales the colour's alpha by the opacity: 255 at opacity 128 gives 128.
    colour.a = std::uint8_t(unsigned(colour.a) * opacity / 255);
    const float left = box.origin.x + inset, bottom = box.origin.y + inset;
    const float wide = box.size.width - 2 * inset, high = box.size.height - 2 * inset;
    context.fillRect(toScreen, Rect(left, bottom, wide, width), colour);
    context.fillRect(toScreen, Rect(left, bottom + high - width, wide, width), colour);
    // The side bars leave out the corners that the bottom and top bars have painted; overlapping
    // there would show when the frame is translucent. In a box 100 high with width 12, they run
    // from 12 to 88.
    context.fillRect(toScreen, Rect(left, bottom + width, width, high - 2 * width), colour);
    context.fillRect(toScreen, Rect(left + wide - width, bottom + width, width, high - 2 * width), colour);
  };
  ring(0, goldWidth, focusGold);
  // Inset by the gold width, so the white begins where the gold ends.
  ring(goldWidth, whiteWidth, focusWhite);
}

// Brings a button inside a scroll view into the view's window.
void bringIntoView(Button* button) {
  if (ScrollView* view = enclosingScrollView(button)) view->scrollToShow(button, 0.2f);
}

}  // namespace

std::shared_ptr<HighlightFrame> HighlightFrame::create(Size size) {
  auto frame = std::make_shared<HighlightFrame>();
  frame->setContentSize(size);
  frame->setAnchorPoint({0.5f, 0.5f});
  return frame;
}

void HighlightFrame::draw(RenderContext& context, const Affine& toScreen, std::uint8_t opacity) {
  drawFrame(context, toScreen, Rect(0, 0, getContentSize().width, getContentSize().height), opacity);
}

Rect worldBounds(const Node* node) {
  const Size s = node->getContentSize();
  return node->getNodeToWorldTransform().applyToBounds(Rect(0, 0, s.width, s.height));
}

std::vector<Button*> FocusRing::reachable(Node* root) {
  std::vector<Button*> found;
  if (root) collect(root, found);
  return found;
}

Button* FocusRing::focused(Node* root) const {
  auto node = current.lock();
  // Also null once the node has been destroyed, since holding the focus does not keep it alive.
  if (!node || !root) return nullptr;
  const auto buttons = reachable(root);
  const auto at = std::find(buttons.begin(), buttons.end(), node.get());
  // A focused button that is out of reach for now gives null but is not forgotten, so it has the
  // focus again when it comes back.
  return at == buttons.end() ? nullptr : *at;
}

void FocusRing::focus(Button* button) {
  // A null button clears the focus.
  current = button ? button->shared_from_this() : std::shared_ptr<Node>();
  if (button) bringIntoView(button);
  markDirty();
}

bool FocusRing::move(Node* root, Node* start, Key key) {
  const auto buttons = reachable(root);
  if (buttons.empty()) return false;
  Button* from = focused(root);
  Button* to = nullptr;
  if (!from) {
    auto* preferred = dynamic_cast<Button*>(start);
    // With no focus yet, the key does not move anything: it lands on start if that is reachable,
    // otherwise on the first button.
    to = preferred && std::find(buttons.begin(), buttons.end(), preferred) != buttons.end() ? preferred : buttons.front();
  } else if (key == Key::Next || key == Key::Previous) {
    const auto at = std::find(buttons.begin(), buttons.end(), from) - buttons.begin();
    const auto count = static_cast<std::ptrdiff_t>(buttons.size());
    // Stepping back is stepping count - 1 forward, which keeps the sum from going negative: with 5
    // buttons, from 0 it gives (0 + 4) % 5 = 4.
    const std::ptrdiff_t step = key == Key::Next ? 1 : count - 1;
    to = buttons[static_cast<std::size_t>((at + step) % count)];
  } else {
    to = nearestTowards(buttons, from, keyDirection(key));
    if (!to) to = from;  // nothing further that way
  }
  // Also called when the target is unchanged, which scrolls the button back into view if it had
  // been scrolled away.
  focus(to);
  return true;
}

bool FocusRing::press(Node* root) {
  Button* button = focused(root);
  if (!button) return false;
  // Button::press() checks the button's state once more and reports whether the press was made.
  return button->press();
}

void FocusRing::setShown(bool value) {
  if (value == shown) return;
  shown = value;
  markDirty();
}

void FocusRing::forget() {
  current.reset();
  // Asks for a redraw, as the frame may still be on the screen.
  markDirty();
}

void FocusRing::draw(RenderContext& context, Node* root) const {
  if (!shown) return;
  Button* button = focused(root);
  if (!button) return;
  Rect box = worldBounds(button);
  if (ScrollView* view = enclosingScrollView(button)) {
    // Only the part inside the view's window shows.
    context.pushClip(context.designToScreen(), worldBounds(view));
  }
  box = Rect(box.origin.x - frameGap, box.origin.y - frameGap, box.size.width + 2 * frameGap,
             box.size.height + 2 * frameGap);
  drawFrame(context, context.designToScreen(), box, 255);
  // Must test the same condition as the push above, so that pushes and pops stay paired.
  if (enclosingScrollView(button)) context.popClip();
}

}  // namespace engine
