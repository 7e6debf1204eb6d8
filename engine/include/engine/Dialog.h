#pragma once
// The modal alert dialog, drawn by the engine above the running scene: a title, a message,
// one to three buttons, a numeric tag and a callback told which button closed it. While it is
// up no touch reaches the scene. Dialogs opened while one is up wait their turn.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

class Dialogs {
 public:
  static Dialogs& shared();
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
};

}  // namespace engine
