#pragma once
// The keys the game answers, whatever sent them: the keyboard (arrows and WASD, Space and
// Enter, Tab and Shift+Tab, PageUp and PageDown, Esc) and a game pad (d-pad or left stick, A, B,
// the shoulders, Start). Back ends turn their own events into these and hand them to the
// director; PadKeys does the pad's part for every back end alike.

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace engine {

enum class Key {
  Up,
  Down,
  Left,
  Right,
  Confirm,   // Space, Enter, the pad's A: press the focused button, pick the piece
  Back,      // Esc, the pad's B: what the screen's back button does
  Next,      // Tab, the pad's right shoulder: the focus to the next button
  Previous,  // Shift+Tab, the pad's left shoulder
  PageUp,
  PageDown,
  Pause,  // the pad's Start
};

const char* keyName(Key key);
// The step on the board or the screen a direction means, x right and y up; (0, 0) otherwise.
std::pair<int, int> keyDirection(Key key);

// A game pad's buttons, as SDL's game controller interface names them.
enum class PadButton { A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder, DpadUp, DpadDown, DpadLeft, DpadRight };
enum class PadAxis { LeftX, LeftY, Other };

// The pads plugged in, and their buttons and left stick as keys. A stick pushed past
// `pressAt` presses its direction once; it must come back inside `releaseAt` before it
// presses again, so a stick held over presses once, as a held key does.
class PadKeys {
 public:
  static constexpr float pressAt = 0.6f;    // of the stick's full travel
  static constexpr float releaseAt = 0.35f;

  // The key a button gives as it goes down; nothing for buttons the game does not use.
  static std::optional<Key> keyFor(PadButton button);
  // The key a stick's move gives (value -1..1, y down as the pads report it), if any.
  std::optional<Key> axisMoved(int pad, PadAxis axis, float value);

  void connected(int pad, const std::string& name);
  // A pad pulled out: its stick is let go, and it counts no more.
  void disconnected(int pad);
  std::size_t count() const { return names.size(); }
  bool isConnected(int pad) const { return names.count(pad) != 0; }

 private:
  std::map<int, std::string> names;
  std::map<std::pair<int, int>, int> pushed;  // (pad, axis) -> -1, 0 or +1
};

}  // namespace engine
