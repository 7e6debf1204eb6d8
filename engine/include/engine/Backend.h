#pragma once
// What a back end provides (the SDL window and the headless surface both do): a clock, input
// turned into touches, a place to draw, the last frame as PNG, audio, and opening addresses.
// To add a back end, implement these and drive it with runApplication (Loop.h).

#include <string>

#include "engine/Geometry.h"

namespace engine {

class Application;
class Audio;

struct WindowOptions {
  std::string title = "Nibblebox";
  int width = 0;   // pixels; 0 = fit the screen in portrait
  int height = 0;
  bool fullscreen = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool open(const WindowOptions& options) = 0;
  // Seconds on the back end's clock (fixed for headless).
  virtual double now() const = 0;
  // Hands queued input to the director and background or foreground to the application.
  // Returns false when the player asked to quit.
  virtual bool pumpEvents(Application* app) = 0;
  // Waits until the given time on its clock, waking early for input.
  virtual void waitUntil(double time) = 0;
  // Draws the director's scene into the output and shows it.
  virtual void renderFrame() = 0;
  // Writes the last frame drawn as PNG; false with one log line if it cannot.
  virtual bool saveScreenshot(const std::string& path) = 0;
  virtual Size outputSize() const = 0;  // pixels
  virtual Audio& audio() = 0;
  // Opens a web address in the system's browser (http and https only).
  virtual bool openUrl(const std::string& url) = 0;
};

// The running back end, for game code that needs it (opening a URL); may be null.
Backend* currentBackend();
void setCurrentBackend(Backend* backend);

// Opens an address through the running back end; false (with one log line) without one.
bool openUrl(const std::string& url);

}  // namespace engine
