#pragma once
// The modal alert dialog, drawn by the engine above the running scene: a title, a message,
// one to three buttons, a numeric tag and a callback told which button closed it. While it is
// up no touch reaches the scene. Dialogs opened while one is up wait their turn.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Geometry.h"

namespace engine {

class Node;

struct AlertSpec {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // 1..3; none given = one "OK"
  int tag = 0;
  // Told the tag and the index of the button pressed (0 = first). May be empty.
  std::function<void(int tag, int buttonIndex)> onClose;
};

// How dialogs look: the engine's plain look unless the game gives its own fonts, colours and
// button picture (stretched over each button).
struct DialogStyle {
  std::string titleFont;  // .ttf under the asset root; empty: the engine's own
  std::string textFont;
  std::string buttonImage;  // empty: a plain face of `buttonFace`
  Color4B panel{245, 240, 232, 255};
  Color4B title{40, 40, 40, 255};
  Color4B text{60, 60, 60, 255};
  Color4B buttonFace{70, 130, 180, 255};
  Color4B buttonText{255, 255, 255, 255};
};

class Dialogs {
 public:
  static Dialogs& shared();
  // Applies to dialogs built from now on.
  void setStyle(DialogStyle value) { style = std::move(value); }
  const DialogStyle& getStyle() const { return style; }
  void show(AlertSpec spec);
  // Shown for an owner (a screen, usually): once the owner is gone, the dialog still closes
  // but its onClose is dropped, so it never calls into a screen that was replaced.
  void show(AlertSpec spec, std::weak_ptr<const void> owner);
  bool isShowing() const { return !queue.empty(); }
  // The dialog on screen, or null.
  const AlertSpec* current() const { return queue.empty() ? nullptr : &queue.front().spec; }
  // Closes the dialog on screen as if its button were pressed; false if there is none or the
  // index is not one of its buttons.
  bool answer(int buttonIndex);
  // Every dialog shown since start (or clearHistory), in order.
  const std::vector<AlertSpec>& history() const { return shown; }
  void clearHistory() { shown.clear(); }
  // The node tree of the dialog on screen (design units), or null.
  Node* overlay() const { return layer.get(); }
  void reset();

 private:
  struct Waiting {
    AlertSpec spec;
    bool owned = false;
    std::weak_ptr<const void> owner;
  };
  void enqueue(AlertSpec spec, std::weak_ptr<const void> owner, bool owned);
  void build();
  std::deque<Waiting> queue;
  std::vector<AlertSpec> shown;
  std::shared_ptr<Node> layer;
  DialogStyle style;
};

}  // namespace engine
