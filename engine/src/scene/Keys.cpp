/*
 * Turns controller input into the engine's keys, and keys into names and direction steps. Buttons
 * map without state, while a stick axis keeps a state per pad and axis, so that one push gives one
 * key until the stick comes back. Axis movement counts only for pads announced through
 * connected(), and disconnected() drops both the name and the held state.
 */
#include "engine/Keys.h"

#include "engine/Log.h"

namespace engine {

const char* keyName(Key key) {
  switch (key) {
    case Key::Up: return "up";
    case Key::Down: return "down";
    case Key::Left: return "left";
    case Key::Right: return "right";
    case Key::Confirm: return "confirm";
    case Key::Back: return "back";
    case Key::Next: return "next";
    case Key::Previous: return "previous";
    case Key::PageUp: return "page up";
    case Key::PageDown: return "page down";
    case Key::Pause: return "pause";
  }
  return "?";
}

std::pair<int, int> keyDirection(Key key) {
  switch (key) {
    case Key::Up: return {0, 1};
    case Key::Down: return {0, -1};
    case Key::Left: return {-1, 0};
    case Key::Right: return {1, 0};
    default: return {0, 0};
  }
}

std::optional<Key> PadKeys::keyFor(PadButton button) {
  switch (button) {
    case PadButton::A: return Key::Confirm;
    case PadButton::B: return Key::Back;
    case PadButton::Start: return Key::Pause;
    case PadButton::LeftShoulder: return Key::Previous;
    case PadButton::RightShoulder: return Key::Next;
    case PadButton::DpadUp: return Key::Up;
    case PadButton::DpadDown: return Key::Down;
    case PadButton::DpadLeft: return Key::Left;
    case PadButton::DpadRight: return Key::Right;
    default: return std::nullopt;
  }
}

std::optional<Key> PadKeys::axisMoved(int pad, PadAxis axis, float value) {
  if (axis == PadAxis::Other || !names.count(pad)) return std::nullopt;
  // The first movement of an axis inserts 0, the centred state; 1 and -1 are the side it was
  // pushed to.
  int& held = pushed[{pad, int(axis)}];
  if (held != 0) {
    // Still over to one side: nothing new until the stick comes back.
    if (value * float(held) > releaseAt) return std::nullopt;
    held = 0;
  }
  // A release falls through to here, so one movement can let go of one side and press the other.
  if (value >= pressAt) held = 1;
  else if (value <= -pressAt) held = -1;
  else return std::nullopt;
  if (axis == PadAxis::LeftX) return held > 0 ? Key::Right : Key::Left;
  return held > 0 ? Key::Down : Key::Up;  // the pads' y grows downwards
}

void PadKeys::connected(int pad, const std::string& name) {
  if (names.count(pad)) return;
  names[pad] = name;
  log("pad: %s connected (%zu in all)", name.c_str(), names.size());
}

void PadKeys::disconnected(int pad) {
  const auto found = names.find(pad);
  if (found == names.end()) return;
  // Logged before the erase, which frees the name; hence the count less one.
  log("pad: %s disconnected (%zu left)", found->second.c_str(), names.size() - 1);
  names.erase(found);
  for (auto it = pushed.begin(); it != pushed.end();) {
    if (it->first.first == pad) it = pushed.erase(it);
    else ++it;
  }
}

}  // namespace engine
