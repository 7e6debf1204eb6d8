/*
 * Draws a push button from up to three stacked images and a title made on demand, and turns
 * touches into BEGAN, MOVED, ENDED and CANCELED calls to one handler. The flags enabled and
 * highlighted decide the look, and refreshImage() turns them into visibility and tint, so code
 * that changes them calls it afterwards. A touch enters through onBegan() and then either ends on
 * the button or, once it wanders too far inside a scroll view, is handed to that view through
 * dragHandedTo. From then on the moves scroll the view and the handler hears no more of that
 * touch.
 */
#include "engine/Button.h"

#include "engine/ScrollView.h"
#include "engine/Touch.h"

namespace engine {

Button::Ptr Button::create(const std::string& normal, const std::string& pressed, const std::string& disabled,
                           ImageSource source) {
  // The button has to be owned by a shared_ptr, because fire() and press() call
  // shared_from_this().
  auto button = std::make_shared<Button>();
  button->loadTextures(normal, pressed, disabled, source);
  return button;
}

Button::Button() {
  setAnchorPoint({0.5f, 0.5f});
  listener = TouchListenerOneByOne::create();
  listener->swallowTouches = true;
  listener->onTouchBegan = [this](Touch* t) { return onBegan(t); };
  listener->onTouchMoved = [this](Touch* t) { onMoved(t); };
  listener->onTouchEnded = [this](Touch* t) { onEnded(t); };
  listener->onTouchCancelled = [this](Touch* t) { onCancelled(t); };
  addTouchListener(listener);
}

Sprite::Ptr Button::loadInto(const std::string& name, ImageSource source) {
  // An empty name and a failed load both give null, which the rest of the class reads as "no such
  // image".
  if (name.empty()) return nullptr;
  auto sprite = Sprite::create();
  const bool ok = source == ImageSource::Atlas ? sprite->setSpriteFrame(name) : sprite->setTexture(name);
  if (!ok) return nullptr;
  // With the anchor in the corner, an image of the button's size covers it exactly from (0, 0).
  sprite->setAnchorPoint({0, 0});
  return sprite;
}

void Button::loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                          ImageSource source) {
  loadTextureNormal(normal, source);
  loadTexturePressed(pressed, source);
  loadTextureDisabled(disabled, source);
}

void Button::loadTextureNormal(const std::string& name, ImageSource source) {
  if (normalImage) removeChild(normalImage.get());
  // Assigned even when loading fails, so the old image is gone either way; the button then keeps
  // its former size.
  normalImage = loadInto(name, source);
  if (normalImage) {
    // The images sit at -3, -2 and -1, all below the title, which is added at 1.
    addChild(normalImage, -3);
    Node::setContentSize(normalImage->getContentSize());
  }
  // Runs the button's own version, which stretches the other images to the new size, centres the
  // title and refreshes the look.
  setContentSize(getContentSize());
}

void Button::loadTexturePressed(const std::string& name, ImageSource source) {
  if (pressedImage) removeChild(pressedImage.get());
  pressedImage = loadInto(name, source);
  if (pressedImage) addChild(pressedImage, -2);
  refreshImage();
}

void Button::loadTextureDisabled(const std::string& name, ImageSource source) {
  if (disabledImage) removeChild(disabledImage.get());
  disabledImage = loadInto(name, source);
  if (disabledImage) addChild(disabledImage, -1);
  refreshImage();
}

void Button::setContentSize(Size s) {
  Node::setContentSize(s);
  // Every image is stretched over the button; the title stays centred.
  for (auto* image : {normalImage.get(), pressedImage.get(), disabledImage.get()})
    if (image) image->setContentSize(s);
  if (title) title->setPosition(s.width / 2, s.height / 2);
  refreshImage();
}

Label* Button::getTitleLabel() {
  if (!title) {
    title = Label::create("", "", 40);
    title->setPosition(getContentSize().width / 2, getContentSize().height / 2);
    addChild(title, 1);
  }
  return title.get();
}

void Button::setTitleText(const std::string& text) { getTitleLabel()->setString(text); }
std::string Button::getTitleText() const { return title ? title->getString() : std::string(); }
void Button::setTitleFontName(const std::string& fontPath) {
  // The call to getTitleLabel() is evaluated before the arguments (C++17), so title exists by the
  // time its font size is read.
  getTitleLabel()->setFont(fontPath, title->getFontSize());
}
void Button::setTitleFontSize(float size) { getTitleLabel()->setFontSize(size); }
void Button::setTitleColor(Color3B c) { getTitleLabel()->setTextColor({c.r, c.g, c.b, 255}); }

void Button::setEnabled(bool value) {
  // Setting the same value again must not clear the highlight of a button that is being held.
  if (enabled == value) return;
  enabled = value;
  highlighted = false;
  refreshImage();
}

void Button::setSwallowTouches(bool value) { listener->swallowTouches = value; }
bool Button::isSwallowTouches() const { return listener->swallowTouches; }

void Button::refreshImage() {
  // Without a pressed image a held button darkens; without a disabled one it greys.
  Sprite* shown = normalImage.get();
  // Disabled wins over highlighted. If the chosen state has no image of its own, the normal one
  // stays, and if that is null too, everything is hidden.
  if (!enabled && disabledImage) shown = disabledImage.get();
  else if (highlighted && pressedImage) shown = pressedImage.get();
  for (auto* image : {normalImage.get(), pressedImage.get(), disabledImage.get()})
    if (image) image->setVisible(image == shown);
  // The tint stands in for a missing image, so it is set just when the normal image is on show;
  // the white branch takes off an earlier tint.
  if (normalImage && shown == normalImage.get()) {
    if (highlighted && !pressedImage) normalImage->setColor({200, 200, 200});
    else if (!enabled && !disabledImage) normalImage->setColor({140, 140, 140});
    else normalImage->setColor(Color3B::white());
  }
}

bool Button::hitTest(Vec2 worldPoint) const {
  // Testing in the button's own space lets position and scale of the button and its parents count
  // without extra work.
  const Vec2 local = convertToNodeSpace(worldPoint);
  const Size s = getContentSize();
  return Rect(0, 0, s.width, s.height).containsPoint(local);
}

void Button::fire(TouchEventType type) {
  if (!touchHandler) return;
  auto keep = shared_from_this();  // the handler may remove this button or replace its scene
  // A copy is called, so a handler that sets another handler does not destroy the function that is
  // still running.
  auto handler = touchHandler;
  handler(this, type);
}

bool Button::onBegan(Touch* touch) {
  // Returning false declines the touch.
  if (!enabled || !isVisibleInTree() || !hitTest(touch->getLocation())) return false;
  // A button inside a scroll view is only hit within the view's window.
  for (Node* n = getParent(); n; n = n->getParent()) {
    // The walk goes up to the root, so with nested clipping views the point must lie inside each
    // of them.
    auto* view = dynamic_cast<ScrollView*>(n);
    if (!view || !view->isClippingEnabled()) continue;
    const Size s = view->getContentSize();
    if (!Rect(0, 0, s.width, s.height).containsPoint(view->convertToNodeSpace(touch->getLocation()))) return false;
  }
  highlighted = true;
  refreshImage();
  fire(TouchEventType::BEGAN);
  return true;
}

namespace {
// How far a finger may wander on a button in a scroll view before it drags the view instead.
constexpr float kDragHandOver = 24;

ScrollView* enclosingScrollView(Node* node) {
  for (Node* n = node->getParent(); n; n = n->getParent())
    if (auto* view = dynamic_cast<ScrollView*>(n)) return view;
  return nullptr;
}
}  // namespace

void Button::onMoved(Touch* touch) {
  if (auto view = dragHandedTo.lock()) {
    static_cast<ScrollView*>(view.get())->dragBy(touch->getPreviousLocation(), touch->getLocation());
    return;
  }
  // A paused view takes no drag; the button then follows the finger as if it had no view around
  // it.
  if (ScrollView* view = enclosingScrollView(this); view && !view->isPaused()) {
    const Vec2 d = touch->getLocation() - touch->getStartLocation();
    // Squared lengths spare a root. A move of (18, 16) gives 324 + 256 = 580, above 24 * 24 = 576,
    // and hands over; (15, 18) gives 549 and does not.
    if (d.x * d.x + d.y * d.y > kDragHandOver * kDragHandOver) {
      // The player is scrolling the map, not pressing this button.
      dragHandedTo = view->shared_from_this();
      highlighted = false;
      refreshImage();
      fire(TouchEventType::CANCELED);
      // Starts from where the finger went down, so the distance covered before the hand-over is
      // scrolled as well and the content does not lag behind the finger.
      view->dragBy(touch->getStartLocation(), touch->getLocation());
      return;
    }
  }
  const bool inside = hitTest(touch->getLocation());
  // Sliding off the button drops the highlight and sliding back restores it, while MOVED is sent
  // in both cases.
  if (inside != highlighted) {
    highlighted = inside;
    refreshImage();
  }
  fire(TouchEventType::MOVED);
}

void Button::onEnded(Touch* touch) {
  if (!dragHandedTo.expired()) {
    dragHandedTo.reset();
    return;  // already cancelled when the drag was handed over
  }
  const bool inside = hitTest(touch->getLocation());
  highlighted = false;
  refreshImage();
  // The enabled flag is read again because the button may have been disabled while the finger was
  // down.
  fire(inside && enabled ? TouchEventType::ENDED : TouchEventType::CANCELED);
}

// Presses the button without a touch, as the keyboard focus does. It leaves the highlight alone
// and returns true even if no handler is set.
bool Button::press() {
  if (!enabled || isPaused() || !isVisibleInTree()) return false;
  auto keep = shared_from_this();  // the handler may remove this button or replace its scene
  fire(TouchEventType::BEGAN);
  // The BEGAN handler may have disabled the button, in which case the press ends as CANCELED.
  fire(enabled ? TouchEventType::ENDED : TouchEventType::CANCELED);
  return true;
}

void Button::onCancelled(Touch*) {
  if (!dragHandedTo.expired()) {
    dragHandedTo.reset();
    return;
  }
  highlighted = false;
  refreshImage();
  fire(TouchEventType::CANCELED);
}

}  // namespace engine
