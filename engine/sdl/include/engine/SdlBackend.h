#pragma once
// The SDL back end: a real window and renderer, mouse and touch screen as one stream of
// touches in design units, window minimise and focus loss as the application's background
// (restore and focus as its foreground), SDL_mixer audio (loaded once the first frame is shown;
// silent, with one log line, when the library or a device cannot be had), and the system's
// browser for web addresses (through SDL_OpenURL).
//
// The desktop's own keys: Esc, the AC Back key and the mouse's back button are the back key;
// the wheel scrolls what is under the pointer; F11 switches between the window and the
// desktop's full screen. The game's keys (Keys.h) come from the keyboard and from game pads
// through SDL's game controller interface, plugged in or out while the game runs. The window can be resized: the design area keeps its shape as
// fitDesign says, and input goes through the same fit (a press on a bar reaches nothing).

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Backend.h"
#include "engine/Keys.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_KeyboardEvent;
struct SDL_TouchFingerEvent;
struct _SDL_GameController;
union SDL_Event;

namespace engine {

class SdlAudio;

class SdlBackend : public Backend {
 public:
  SdlBackend();
  ~SdlBackend() override;

  // Reaches the display before anything else is done: false, with `problem` saying why, when
  // there is none to show a window on (no DISPLAY or WAYLAND_DISPLAY, or SDL finding only its
  // off-screen or dummy driver). A driver the user chose in SDL_VIDEODRIVER is obeyed as it
  // is. open() does this itself when it was not done before.
  bool connect(std::string& problem);
  bool open(const WindowOptions& options) override;
  double now() const override;
  bool pumpEvents(Application* app) override;
  void waitUntil(double time) override;
  void renderFrame() override;
  bool saveScreenshot(const std::string& path) override;
  Size outputSize() const override;
  Audio& audio() override;
  bool openUrl(const std::string& url) override;

  // The folder the program's executable is in, without a trailing slash; "." (with one log
  // line) where the platform cannot tell. Needs no open window.
  static std::string programFolder();
  // A message box of the system's, for what must be said before (or without) a window;
  // false where none can be shown (the dummy video driver, no display).
  static bool showMessage(const std::string& title, const std::string& text);

  // Between the window and the desktop's full screen; the game goes on as it was.
  void toggleFullscreen();
  bool isFullscreen() const;

  // Frames shown on the screen so far: a frame with nothing new to show is not shown.
  unsigned long long getPresentCount() const { return presents; }

  // The game's key for an SDL key code and its modifiers (SDL_Keycode, SDL_Keymod); nothing
  // for keys the game does not use.
  static std::optional<Key> keyFor(int keycode, int modifiers);
  std::size_t padCount() const { return pads.count(); }

 private:
  // Window coordinates to output pixels (they differ on a high-density screen).
  float toOutputX(float windowX) const;
  float toOutputY(float windowY) const;
  void setBackground(Application* app, bool background);
  // Cancels the touches held down (the mouse's and fingers'), for a change that moves the layout.
  void releaseTouches();
  void handleKey(const SDL_KeyboardEvent& key);
  void handleFinger(const SDL_TouchFingerEvent& finger);
  // Where a frame is drawn: the software renderer's into the window's own pixels, others into
  // a picture of the output kept between frames (the screen's buffer is gone after each
  // present), copied to the screen when shown. True when the target keeps the last frame.
  bool beginDrawing(int width, int height);
  void endDrawing();
  // Shows what the last frame drew.
  void show();
  // The window's framebuffer is fresh memory (shared with the X server): the first frame drawn
  // into it would stop at each of its pages, 7.6 MB at the default size and about 9 ms here.
  // A thread of its own has the kernel provide them while the first frame's pictures are
  // decoded and uploaded; it writes nothing, so the frame may be drawn meanwhile.
  void provideFramebufferPages();
  void handlePad(const SDL_Event& event);
  void closePads();

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  unsigned long long generation = 0;  // of the renderer, for the textures drawn on it
  std::unique_ptr<SdlAudio> player;
  bool videoStarted = false;
  bool inBackground = false;
  bool drawsIntoWindowSurface = false;  // the software renderer: the window's pixels keep the last frame
  std::thread pagesThread;  // provideFramebufferPages's, joined before the window goes
  SDL_Texture* frame = nullptr;  // the kept picture of the output, for other renderers
  int frameWidth = 0, frameHeight = 0;
  bool drawingIntoFrame = false;
  unsigned long long presents = 0;
  bool mouseDown = false;                     // the left button went down on the design area
  std::vector<long long> fingersDown;         // fingers that went down on the design area
  bool padsStarted = false;
  std::vector<std::pair<int, _SDL_GameController*>> openPads;  // by joystick instance id
  PadKeys pads;
};

}  // namespace engine
