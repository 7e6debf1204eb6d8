/*
 * Runs the engine in an SDL window: it opens the window and renderer, turns SDL events into
 * touches for the director, and presents frames. open() must succeed before frames can be drawn;
 * after that the loop pumps events, renders and sleeps in the event queue. Mouse and fingers share
 * one touch stream in design coordinates, where y grows upwards. The renderer's generation number
 * goes into each RenderContext and is retired before the renderer is destroyed.
 */
#include "engine/SdlBackend.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "render/Media.h"
#include "render/RenderContext.h"
#include "sdl/SdlAudio.h"

namespace engine {

namespace {
constexpr int kMouseTouchId = 0;
// The mask keeps 30 bits, so adding 1 cannot overflow an int, and no finger gets 0, the mouse's
// id: finger 0 becomes 1.
int fingerTouchId(SDL_FingerID finger) { return 1 + int(finger & 0x3fffffff); }
}  // namespace

SdlBackend::SdlBackend() = default;

SdlBackend::~SdlBackend() {
  // Taken out first, so that work posted from another thread no longer pushes events while SDL is
  // being shut down.
  MainThreadQueue::shared().setWaker(nullptr);
  player.reset();
  retireRendererGeneration(generation);  // textures made on it go with it
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlBackend::open(const WindowOptions& options) {
  // Mouse and touch screen are one stream: no touches made up from the mouse, and no mouse
  // made up from touches (those are dropped below as well).
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    log("window: cannot start video: %s", SDL_GetError());
    return false;
  }
  // Work handed over from another thread (an HTTP reply too) ends the idle wait in the queue.
  MainThreadQueue::shared().setWaker([] {
    // Runs on the posting thread, which SDL_PushEvent allows. The event carries nothing, and
    // pumpEvents() drops it in its default case.
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
  });
  ensureMediaLibraries();
  int w = options.width, h = options.height;
  if (w <= 0 || h <= 0) {
    // Portrait, as tall as the screen allows.
    SDL_Rect usable{0, 0, 1080, 1920};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 540, 960};
    h = std::max(320, int(usable.h * 0.92));
    // Whole-number 9:16: a usable height of 1080 gives h = 993 and w = 558. If that is too wide,
    // the width leads and the height follows from it.
    w = h * 9 / 16;
    if (w > usable.w) {
      w = usable.w;
      h = w * 16 / 9;
    }
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!window) {
    log("window: cannot open a %dx%d window: %s", w, h, SDL_GetError());
    return false;
  }
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  // Falls back to software drawing where no accelerated renderer can be made.
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    log("window: no renderer: %s", SDL_GetError());
    return false;
  }
  SDL_RendererInfo info;
  SDL_GetRendererInfo(renderer, &info);
  generation = newRendererGeneration();
  const Size out = outputSize();
  log("window: %dx%d, drawing %dx%d with the %s renderer", w, h, int(out.width), int(out.height), info.name);
  player = std::make_unique<SdlAudio>();
  markDirty();
  return true;
}

double SdlBackend::now() const {
  // Seconds from an arbitrary start: only differences between two readings mean anything.
  return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

Vec2 SdlBackend::toDesign(float x, float y) const {
  int w = 1, h = 1;
  // Mouse positions come in window units, not output pixels, so the window's size is the right
  // divisor even on high-density screens. In a 540x960 window with a 1080x1920 design, (270, 240)
  // becomes (540, 1440).
  SDL_GetWindowSize(window, &w, &h);
  const Size design = Director::shared().getDesignSize();
  return {x * design.width / float(std::max(1, w)), design.height - y * design.height / float(std::max(1, h))};
}

void SdlBackend::setBackground(Application* app, bool background) {
  // Minimizing can bring a focus loss as well; the application is told only of a real change.
  if (background == inBackground) return;
  inBackground = background;
  // The release may never reach a window that lost the focus, so a press in progress is cancelled
  // instead of left hanging.
  if (mouseDown) {
    Director::shared().getTouchDispatcher().cancelAll();
    mouseDown = false;
  }
  if (!app) return;
  if (background)
    app->applicationDidEnterBackground();
  else
    app->applicationWillEnterForeground();
}

bool SdlBackend::pumpEvents(Application* app) {
  Director& director = Director::shared();
  const Size design = director.getDesignSize();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        // Events still queued behind the quit are left unread.
        return false;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_FOCUS_LOST:
            setBackground(app, true);
            break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            setBackground(app, false);
            break;
          default:
            break;
        }
        markDirty();  // exposed, resized or back: draw again
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        mouseDown = true;
        director.touchBegan(kMouseTouchId, toDesign(float(e.button.x), float(e.button.y)));
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown) break;
        director.touchMoved(kMouseTouchId, toDesign(float(e.motion.x), float(e.motion.y)));
        break;
      case SDL_MOUSEBUTTONUP:
        // A release counts only after a press that is still held; one cancelled by setBackground()
        // is not ended a second time.
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown) break;
        mouseDown = false;
        director.touchEnded(kMouseTouchId, toDesign(float(e.button.x), float(e.button.y)));
        break;
      case SDL_FINGERDOWN:
        // Finger positions are fractions of the window with y downwards: 0.25 in a 1920 high
        // design gives 1440.
        director.touchBegan(fingerTouchId(e.tfinger.fingerId), {e.tfinger.x * design.width, (1 - e.tfinger.y) * design.height});
        break;
      case SDL_FINGERMOTION:
        director.touchMoved(fingerTouchId(e.tfinger.fingerId), {e.tfinger.x * design.width, (1 - e.tfinger.y) * design.height});
        break;
      case SDL_FINGERUP:
        director.touchEnded(fingerTouchId(e.tfinger.fingerId), {e.tfinger.x * design.width, (1 - e.tfinger.y) * design.height});
        break;
      default:
        break;
    }
  }
  return true;
}

void SdlBackend::waitUntil(double time) {
  // Sleeps in the event queue, so input wakes the loop at once.
  const double left = time - now();
  if (left <= 0) return;
  // With a null event SDL leaves what arrived in the queue for pumpEvents(). Less than a
  // millisecond left would round to 0, so at least 1 is waited.
  SDL_WaitEventTimeout(nullptr, std::max(1, int(left * 1000)));
}

void SdlBackend::renderFrame() {
  if (!renderer) return;
  // Asked anew for each frame, so a resized window is drawn at its new size.
  const Size out = outputSize();
  RenderContext context(renderer, generation, int(out.width), int(out.height), Director::shared().getDesignSize());
  Director::shared().render(context);
  SDL_RenderPresent(renderer);
}

bool SdlBackend::saveScreenshot(const std::string& path) {
  if (!renderer) return false;
  // Pixels must be read before present: draw once more and read.
  const Size out = outputSize();
  const int w = int(out.width), h = int(out.height);
  RenderContext context(renderer, generation, w, h, Director::shared().getDesignSize());
  Director::shared().render(context);
  SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  // Each step runs only if the one before it worked, so a failed surface is never read into or
  // saved.
  bool ok = shot && SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0;
  if (ok) ok = IMG_SavePNG(shot, path.c_str()) == 0;
  if (!ok) log("window: %s: cannot write the screenshot: %s", path.c_str(), SDL_GetError());
  else log("window: screenshot %s (%dx%d)", path.c_str(), w, h);
  if (shot) SDL_FreeSurface(shot);
  SDL_RenderPresent(renderer);
  return ok;
}

Size SdlBackend::outputSize() const {
  int w = 0, h = 0;
  if (renderer) SDL_GetRendererOutputSize(renderer, &w, &h);
  return Size(float(w), float(h));
}

Audio& SdlBackend::audio() {
  // Makes the player on demand when open() has not made one yet.
  if (!player) player = std::make_unique<SdlAudio>();
  return *player;
}

bool SdlBackend::openUrl(const std::string& url) {
  // SDL hands the address to the desktop's opener as one argument, never through a shell;
  // other schemes (files, scripts, options) never get that far.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    log("openUrl: refused %s: only http and https addresses are opened", url.c_str());
    return false;
  }
  if (SDL_OpenURL(url.c_str()) != 0) {
    log("openUrl: cannot open %s: %s", url.c_str(), SDL_GetError());
    return false;
  }
  log("openUrl: %s", url.c_str());
  return true;
}

std::string SdlBackend::programFolder() {
  char* base = SDL_GetBasePath();
  if (!base) {
    log("window: cannot tell the program's folder: %s", SDL_GetError());
    return ".";
  }
  // Copied because SDL allocated the path, and it must be given back with SDL_free. Trailing
  // slashes then go, but a lone "/" stays.
  std::string folder = base;
  SDL_free(base);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Blocks until the user closes the box.
bool SdlBackend::showMessage(const std::string& title, const std::string& text) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr) == 0;
}

}  // namespace engine
