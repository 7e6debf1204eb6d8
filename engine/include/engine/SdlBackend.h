#pragma once
// The SDL back end: a real window and renderer, mouse and touch screen as one stream of
// touches in design units, window minimise and focus loss as the application's background
// (restore and focus as its foreground), SDL_mixer audio (silent, with one log line, when no
// device opens), and the system's browser for web addresses (through SDL_OpenURL).

#include <memory>
#include <string>

#include "engine/Backend.h"

struct SDL_Window;
struct SDL_Renderer;

namespace engine {

class SdlAudio;

class SdlBackend : public Backend {
 public:
  SdlBackend();
  ~SdlBackend() override;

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

 private:
  Vec2 toDesign(float windowX, float windowY) const;
  void setBackground(Application* app, bool background);

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  unsigned long long generation = 0;  // of the renderer, for the textures drawn on it
  std::unique_ptr<SdlAudio> player;
  bool inBackground = false;
  bool mouseDown = false;
};

}  // namespace engine
