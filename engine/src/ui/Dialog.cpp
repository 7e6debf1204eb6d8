/*
 * Shows alerts one at a time over the whole design area. Both show calls end in enqueue, which
 * builds the layer at once if nothing else is waiting; a click on one of its buttons goes to
 * answer, which closes that dialog, builds the next and then tells the caller through onClose. The
 * dialog on screen is the one at the front of the queue, so the queue and layer must change
 * together.
 */
#include "engine/Dialog.h"

#include <algorithm>

#include "engine/Button.h"
#include "engine/Director.h"
#include "engine/Label.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"

namespace engine {

void Dialogs::show(AlertSpec spec) { enqueue(std::move(spec), {}, false); }

// The separate flag is needed because an empty weak_ptr also counts as expired: without it, answer
// would skip onClose for dialogs that never had an owner.
void Dialogs::show(AlertSpec spec, std::weak_ptr<const void> owner) { enqueue(std::move(spec), std::move(owner), true); }

void Dialogs::enqueue(AlertSpec spec, std::weak_ptr<const void> owner, bool owned) {
  if (spec.buttons.empty()) spec.buttons.push_back("OK");
  if (spec.buttons.size() > 3) {
    log("dialog: \"%s\" has %zu buttons; showing the first three", spec.title.c_str(), spec.buttons.size());
    spec.buttons.resize(3);
  }
  log("dialog: %s", spec.title.c_str());
  // This copy has to come before the next line moves spec away.
  shown.push_back(spec);
  queue.push_back({std::move(spec), owned, std::move(owner)});
  if (queue.size() == 1) {
    Director::shared().getTouchDispatcher().cancelAll();  // the scene loses the touch it had
    build();
  }
}

bool Dialogs::answer(int buttonIndex) {
  if (queue.empty() || buttonIndex < 0 || buttonIndex >= int(queue.front().spec.buttons.size())) return false;
  // Taken out of the queue first, because spec must outlive its place there until onClose has run.
  Waiting closing = std::move(queue.front());
  queue.pop_front();
  if (layer) deferRelease(layer);  // we may be inside one of its buttons' handlers
  layer.reset();
  // The next dialog is up before onClose runs, so a show() from inside onClose queues behind it,
  // or builds at once if none was waiting.
  if (!queue.empty()) build();
  markDirty();
  const AlertSpec& spec = closing.spec;
  if (spec.onClose && !(closing.owned && closing.owner.expired())) spec.onClose(spec.tag, buttonIndex);
  return true;
}

// Waiting dialogs are dropped without a call to their onClose.
void Dialogs::reset() {
  queue.clear();
  shown.clear();
  layer.reset();
}

// Needs a non-empty queue.
void Dialogs::build() {
  const AlertSpec& spec = queue.front().spec;
  const Size design = Director::shared().getDesignSize();
  const float panelW = design.width * 0.8f;

  auto title = Label::create(spec.title, style.titleFont, 56);
  title->setTextColor(style.title);
  title->setDimensions(panelW - 80, 0);
  title->setAlignment(TextHAlign::Center);
  auto message = Label::create(spec.message, style.textFont, 40);
  message->setTextColor(style.text);
  message->setDimensions(panelW - 80, 0);
  message->setLineHeight(52);
  message->setAlignment(TextHAlign::Center);

  const float buttonH = 120, gap = 40;
  // The label heights are read only now, after width, font and line height are set, since wrapping
  // decides them.
  const float panelH = gap + title->getContentSize().height + gap + message->getContentSize().height + gap + buttonH + gap;

  auto root = Node::create();
  root->setName("alertDialog");
  root->setContentSize(design);
  // root is given no parent here, only kept in layer, so it is entered by hand.
  root->onEnter();
  root->addChild(LayerColor::create({0, 0, 0, 150}, design), 0, "dimmer");
  auto panel = LayerColor::create(style.panel, {panelW, panelH});
  panel->setName("panel");
  panel->setPosition((design.width - panelW) / 2, (design.height - panelH) / 2);
  root->addChild(panel, 1);

  // y runs down from the panel's top edge; the labels hang from it by their top anchor.
  float y = panelH - gap;
  title->setAnchorPoint({0.5f, 1});
  title->setPosition(panelW / 2, y);
  panel->addChild(title, 1, "title");
  y -= title->getContentSize().height + gap;
  message->setAnchorPoint({0.5f, 1});
  message->setPosition(panelW / 2, y);
  panel->addChild(message, 1, "message");

  const int count = int(spec.buttons.size());
  // With a panel 800 wide and two buttons this gives (800 - 120) / 2 = 340, with centres at 210
  // and 590. enqueue guarantees one to three buttons, so count is not zero.
  const float buttonW = (panelW - gap * (count + 1)) / count;
  for (int i = 0; i < count; ++i) {
    auto button = std::make_shared<Button>();
    button->setContentSize({buttonW, buttonH});
    if (!style.buttonImage.empty()) {
      auto face = Sprite::create(style.buttonImage);
      face->setAnchorPoint({0, 0});
      face->setContentSize({buttonW, buttonH});
      button->addChild(face, -5);
    } else {
      button->addChild(LayerColor::create(style.buttonFace, {buttonW, buttonH}), -5);
    }
    if (!style.textFont.empty()) button->setTitleFontName(style.textFont);
    button->setTitleText(spec.buttons[i]);
    button->setTitleFontSize(44);
    button->setTitleColor({style.buttonText.r, style.buttonText.g, style.buttonText.b});
    // A caption wider than its button first shrinks (down to a size still easy to read), and
    // what still does not fit wraps onto a second line inside it.
    Label* caption = button->getTitleLabel();
    const float room = buttonW - 30;
    const float wide = caption->getContentSize().width;
    if (wide > room) {
      // With 310 of room, a caption 400 wide shrinks to about 34 and fits. One 500 wide would need
      // about 27, is held at 32, stays roughly 364 wide and so wraps.
      button->setTitleFontSize(std::max(32.0f, 44 * room / wide));
      if (caption->getContentSize().width > room) {
        caption->setDimensions(room, 0);
        caption->setAlignment(TextHAlign::Center);
        caption->setLineHeight(40);
      }
    }
    button->setPosition(gap + buttonW / 2 + i * (buttonW + gap), gap + buttonH / 2);
    button->addTouchEventListener([this, i](Node*, TouchEventType type) {
      if (type == TouchEventType::ENDED) answer(i);
    });
    panel->addChild(button, 2, "button" + std::to_string(i));
  }
  // Touches anywhere else on the screen stop here.
  auto blocker = TouchListenerOneByOne::create();
  blocker->swallowTouches = true;
  blocker->onTouchBegan = [](Touch*) { return true; };
  root->addTouchListener(blocker);
  layer = root;
  markDirty();
}

}  // namespace engine
