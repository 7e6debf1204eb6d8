#pragma once
// A push button: normal, pressed and disabled images, an optional title label, and the four
// touch events. Began when a touch comes down on it; Moved while it moves; Ended only when
// the touch is lifted on the button; Canceled when it is lifted elsewhere or taken away.

#include <functional>
#include <memory>
#include <string>

#include "engine/Label.h"
#include "engine/Sprite.h"

namespace engine {

class Touch;
class TouchListenerOneByOne;

enum class TouchEventType { BEGAN, MOVED, ENDED, CANCELED };

// Where a button's image names point: files under the asset root, or frames of the atlas.
enum class ImageSource { File, Atlas };

class Button : public Node {
 public:
  using Ptr = std::shared_ptr<Button>;
  using TouchHandler = std::function<void(Node* sender, TouchEventType type)>;

  static Ptr create(const std::string& normal, const std::string& pressed = "", const std::string& disabled = "",
                    ImageSource source = ImageSource::File);
  Button();

  void loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                    ImageSource source = ImageSource::File);
  void loadTextureNormal(const std::string& name, ImageSource source = ImageSource::File);
  void loadTexturePressed(const std::string& name, ImageSource source = ImageSource::File);
  void loadTextureDisabled(const std::string& name, ImageSource source = ImageSource::File);

  void setTitleText(const std::string& text);
  std::string getTitleText() const;
  void setTitleFontName(const std::string& fontPath);
  void setTitleFontSize(float size);
  void setTitleColor(Color3B colour);
  // Created on first use of a title; centred on the button.
  Label* getTitleLabel();

  void setEnabled(bool value);
  bool isEnabled() const { return enabled; }
  bool isHighlighted() const { return highlighted; }
  void setSwallowTouches(bool value);
  bool isSwallowTouches() const;
  // Replaces the handler (one per button, as the screens use it).
  void addTouchEventListener(TouchHandler handler) { touchHandler = std::move(handler); }
  bool hasTouchHandler() const { return bool(touchHandler); }
  // A tap from the keys or a pad: touch began, then ended where it began (cancelled when the
  // began disabled the button). False when the button takes no tap now.
  bool press();
  // Point in world (scene) space on the button's content rectangle.
  bool hitTest(Vec2 worldPoint) const;

  void setContentSize(Size s) override;

 private:
  bool onBegan(Touch* touch);
  void onMoved(Touch* touch);
  void onEnded(Touch* touch);
  void onCancelled(Touch* touch);
  void refreshImage();
  void fire(TouchEventType type);
  Sprite::Ptr loadInto(const std::string& name, ImageSource source);

  Sprite::Ptr normalImage, pressedImage, disabledImage;  // children; may be null
  Label::Ptr title;                                       // child; may be null
  std::shared_ptr<TouchListenerOneByOne> listener;
  TouchHandler touchHandler;
  bool enabled = true;
  bool highlighted = false;
  std::weak_ptr<Node> dragHandedTo;  // the scroll view now moving with this touch
};

}  // namespace engine
