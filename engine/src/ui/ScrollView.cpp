/*
 * Shows a window onto a larger inner node and scrolls by moving that node. Children added to the
 * view go into the inner node, and getChildren() returns them as if they were the view's own.
 * Drags, wheel steps, pages and timed scrolls all end in an offset of the inner node that
 * clampOffset() keeps within the content. A timed scroll runs as a tagged action on the inner
 * node, which a new scroll, a wheel step or a touch on the view stops first.
 */
#include "engine/ScrollView.h"

#include <algorithm>

#include "engine/Action.h"
#include "engine/Touch.h"
#include "render/RenderContext.h"

namespace engine {

namespace {
// The tag lets a scroll be stopped without touching other actions on the inner node.
constexpr int kScrollActionTag = 0x5c011;
}

ScrollView::Ptr ScrollView::create() { return std::make_shared<ScrollView>(); }

ScrollView::ScrollView() {
  inner = Node::create();
  inner->setName("innerContainer");
  // The base version is named on purpose: this class's attachChild() would add the inner node to
  // itself.
  Node::attachChild(inner, 0);
  auto drag = TouchListenerOneByOne::create();
  drag->onTouchBegan = [this](Touch* t) { return onBegan(t); };
  drag->onTouchMoved = [this](Touch* t) { onMoved(t); };
  addTouchListener(drag);  // not swallowing: buttons in the map still get their touches
}

void ScrollView::attachChild(Node::Ptr child, int z) { inner->addChild(std::move(child), z); }

const std::vector<Node::Ptr>& ScrollView::getChildren() const { return inner->getChildren(); }

void ScrollView::setContentSize(Size s) {
  Node::setContentSize(s);
  // A larger window may outgrow the container or leave the offset out of range; this corrects
  // both.
  setInnerContainerSize(inner->getContentSize());
}

void ScrollView::setInnerContainerSize(Size s) {
  const Size view = getContentSize();
  // The container is at least as large as the window, so the window does not reach past it.
  inner->setContentSize({std::max(s.width, view.width), std::max(s.height, view.height)});
  inner->setPosition(clampOffset(inner->getPosition()));
}

Size ScrollView::getInnerContainerSize() const { return inner->getContentSize(); }

Vec2 ScrollView::clampOffset(Vec2 p) const {
  const Size view = getContentSize(), content = inner->getContentSize();
  // The offset runs from window minus content up to 0. A window 600 high over content of 2000
  // allows -1400, where the top shows, to 0, where the bottom shows. The min() keeps the lower
  // limit from exceeding 0, as std::clamp requires.
  const float minX = std::min(0.0f, view.width - content.width);
  const float minY = std::min(0.0f, view.height - content.height);
  if (direction == ScrollDirection::Vertical) p.x = 0;
  if (direction == ScrollDirection::Horizontal) p.y = minY;  // top of the content in view
  return {std::clamp(p.x, minX, 0.0f), std::clamp(p.y, minY, 0.0f)};
}

Vec2 ScrollView::getInnerContainerPosition() const { return inner->getPosition(); }

void ScrollView::setInnerContainerPosition(Vec2 p) { inner->setPosition(clampOffset(p)); }

void ScrollView::scrollTo(Vec2 offset, float seconds, bool attenuated) {
  inner->stopActionByTag(kScrollActionTag);
  // Clamped before the move is made, so a timed scroll does not aim past the end of the content.
  offset = clampOffset(offset);
  if (seconds <= 0) {
    inner->setPosition(offset);
    return;
  }
  TweenPtr move = MoveTo::create(seconds, offset);
  if (attenuated) move = EaseOut::create(move, 3);
  // Tagged after the wrapping, because the outer action is the one that runs and must be found by
  // its tag.
  move->setTag(kScrollActionTag);
  inner->runAction(move);
}

// The bottom of the container is in view when its offset is 0.
void ScrollView::scrollToBottom(float seconds, bool attenuated) {
  scrollTo({inner->getPositionX(), 0}, seconds, attenuated);
}

void ScrollView::scrollToTop(float seconds, bool attenuated) {
  scrollTo({inner->getPositionX(), getContentSize().height - inner->getContentSize().height}, seconds, attenuated);
}

bool ScrollView::onBegan(Touch* touch) {
  if (!isVisibleInTree()) return false;
  const Vec2 local = convertToNodeSpace(touch->getLocation());
  const Size s = getContentSize();
  if (!Rect(0, 0, s.width, s.height).containsPoint(local)) return false;
  // Putting a finger down catches a scroll that is still running.
  inner->stopActionByTag(kScrollActionTag);
  return true;
}

void ScrollView::onMoved(Touch* touch) { dragBy(touch->getPreviousLocation(), touch->getLocation()); }

void ScrollView::dragBy(Vec2 fromWorld, Vec2 toWorld) {
  // Follow the finger in this node's space (the view may be scaled).
  const Vec2 delta = convertToNodeSpace(toWorld) - convertToNodeSpace(fromWorld);
  // Only the difference of the two points counts. In a view scaled by 2, a finger moving 20 world
  // units shifts the content by 10.
  setInnerContainerPosition(inner->getPosition() + delta);
}

bool ScrollView::scrollByPages(float pages) {
  const Size view = getContentSize();
  // A page is 80% of the window, so a fifth of what was visible stays in sight. A window 500 high
  // moves by 400.
  const float page = 0.8f * (direction == ScrollDirection::Horizontal ? view.width : view.height);
  // Dividing by wheelStep cancels the multiplication in scrollByWheel().
  return scrollByWheel(pages * page / wheelStep);
}

void ScrollView::scrollToShow(const Node* node, float seconds, bool centred) {
  if (!node) return;
  // The node's box in the container's space.
  const Affine toInner = inner->getNodeToWorldTransform().inverse() * node->getNodeToWorldTransform();
  const Size s = node->getContentSize();
  const Vec2 low = toInner.apply(Vec2(0, 0)), high = toInner.apply(Vec2(s.width, s.height));
  // A mirrored node swaps its corners, so they are sorted first.
  const float minX = std::min(low.x, high.x), maxX = std::max(low.x, high.x);
  const float minY = std::min(low.y, high.y), maxY = std::max(low.y, high.y);
  const Size view = getContentSize();
  const float margin = 40;
  // A point p of the container is at p + offset in the view.
  Vec2 offset = inner->getPosition();
  auto fit = [&](float lowEdge, float highEdge, float length, float current) {
    // Gives the offset for one axis. In a window of 600, a box from 700 to 760 at offset 0 ends
    // beyond 560, so the offset becomes 600 - 40 - 760 = -200 and the box ends at 560. Centred, it
    // would be 300 - 730 = -430. A box already within the margins leaves the offset as it is.
    if (centred) return length / 2 - (lowEdge + highEdge) / 2;
    if (lowEdge + current < margin) return margin - lowEdge;
    if (highEdge + current > length - margin) return length - margin - highEdge;
    return current;
  };
  if (direction != ScrollDirection::Horizontal) offset.y = fit(minY, maxY, view.height, offset.y);
  if (direction != ScrollDirection::Vertical) offset.x = fit(minX, maxX, view.width, offset.x);
  offset = clampOffset(offset);
  // Compared after clamping, so a box near the end of the content, where the margin cannot be
  // kept, starts no pointless scroll.
  if (offset.x == inner->getPositionX() && offset.y == inner->getPositionY()) return;
  scrollTo(offset, seconds, true);
}

bool ScrollView::scrollByWheel(float lines) {
  inner->stopActionByTag(kScrollActionTag);
  const Vec2 before = inner->getPosition();
  // Wheeling up shows what lies above (the container goes down) or to the left.
  Vec2 step = direction == ScrollDirection::Horizontal ? Vec2(lines * wheelStep, 0) : Vec2(0, -lines * wheelStep);
  setInnerContainerPosition(before + step);
  const Vec2 after = inner->getPosition();
  // False when the content was already at its end in that direction, so the caller can tell that
  // nothing moved.
  return after.x != before.x || after.y != before.y;
}

void ScrollView::visit(RenderContext& context, const Affine& parentToScreen, std::uint8_t parentOpacity) {
  if (!isVisible()) return;
  if (!clipping) {
    Node::visit(context, parentToScreen, parentOpacity);
    return;
  }
  // Needed for the clip alone; Node::visit() is given the parent's transform, not this one.
  const Affine toScreen = parentToScreen * getNodeToParentTransform();
  const Size s = getContentSize();
  context.pushClip(toScreen, Rect(0, 0, s.width, s.height));
  Node::visit(context, parentToScreen, parentOpacity);
  context.popClip();
}

}  // namespace engine
