#pragma once
// A clipped window on a larger inner container that the player drags. Children added to the
// scroll view go into the container; getChildren lists them.

#include <memory>

#include "engine/Node.h"

namespace engine {

class Touch;

enum class ScrollDirection { Vertical, Horizontal, Both };

class ScrollView : public Node {
 public:
  using Ptr = std::shared_ptr<ScrollView>;
  static Ptr create();
  ScrollView();

  const std::vector<Node::Ptr>& getChildren() const override;
  Node* getInnerContainer() const { return inner.get(); }

  void setDirection(ScrollDirection value) { direction = value; }
  ScrollDirection getDirection() const { return direction; }
  // The container's size; never smaller than the view.
  void setInnerContainerSize(Size s);
  Size getInnerContainerSize() const;
  void setContentSize(Size s) override;
  void setClippingEnabled(bool value) { clipping = value; }
  bool isClippingEnabled() const { return clipping; }

  // Container offset: (0, 0) shows its bottom-left corner; y at most 0 going up.
  Vec2 getInnerContainerPosition() const;
  void setInnerContainerPosition(Vec2 p);  // kept within the scroll limits
  // The bottom (or top) of the container in view; seconds 0 = at once.
  void scrollToBottom(float seconds, bool attenuated = true);
  void scrollToTop(float seconds, bool attenuated = true);
  void jumpToBottom() { scrollToBottom(0); }
  void jumpToTop() { scrollToTop(0); }

  // Moves the content with a finger going from one scene point to another (used by buttons
  // inside the view that hand a drag over).
  void dragBy(Vec2 fromWorld, Vec2 toWorld);

  // Design units the content moves per notch of the mouse wheel.
  static constexpr float wheelStep = 160;
  // Moves the content by wheel notches (positive: towards its top, or its left edge); false
  // when it is already at that end.
  bool scrollByWheel(float lines);
  // Moves the content by pages of most of the view's height (or width); positive shows what
  // lies above (or to the left), as the wheel does. False when it is already at that end.
  bool scrollByPages(float pages);
  // Scrolls just enough that the node (somewhere inside the content) is in the window, with a
  // margin; `centred` puts it in the middle instead. seconds 0 = at once.
  void scrollToShow(const Node* node, float seconds, bool centred = false);

  void visit(RenderContext& context, const Affine& parentToScreen, std::uint8_t parentOpacity) override;

 protected:
  void attachChild(Node::Ptr child, int z) override;

 private:
  Vec2 clampOffset(Vec2 p) const;
  bool onBegan(Touch* touch);
  void onMoved(Touch* touch);
  void scrollTo(Vec2 offset, float seconds, bool attenuated);

  Node::Ptr inner;
  ScrollDirection direction = ScrollDirection::Vertical;
  bool clipping = true;
};

}  // namespace engine
