#include "engine/SdlBackend.h"

#include <SDL.h>
#include <SDL_image.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/AwayHold.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "render/ImageDecoder.h"
#include "render/Media.h"
#include "render/RenderContext.h"
#include "SdlAudio.h"

namespace engine {

namespace {
constexpr int kMouseTouchId = 0;
// How often the loop looks for input while a pad is plugged in and it has nothing to do.
constexpr Uint64 kPadLookMs = 16;  // a frame at 60 Hz
int fingerTouchId(SDL_FingerID finger) { return 1 + int(finger & 0x3fffffff); }

bool isSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Whether the X server at DISPLAY offers direct rendering to a graphics card: DRI3 or DRI2 for
// Mesa's drivers, NV-GLX for NVIDIA's. Without any of them (Xvfb, a VNC server, a remote
// display) OpenGL in a window is Mesa's software rasteriser, llvmpipe. Asked on a connection
// of its own, through the Xlib that SDL's X11 driver has loaded already; true when it cannot
// tell.
bool xServerRendersOnAGraphicsCard() {
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (!xlib) return true;
  using Open = void* (*)(const char*);
  using Query = int (*)(void*, const char*, int*, int*, int*);
  using Close = int (*)(void*);
  const auto open = reinterpret_cast<Open>(dlsym(xlib, "XOpenDisplay"));
  const auto query = reinterpret_cast<Query>(dlsym(xlib, "XQueryExtension"));
  const auto close = reinterpret_cast<Close>(dlsym(xlib, "XCloseDisplay"));
  bool card = true;
  if (open && query && close) {
    if (void* display = open(nullptr)) {
      int opcode = 0, event = 0, error = 0;
      card = false;
      for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
        card = card || query(display, extension, &opcode, &event, &error) != 0;
      close(display);
    }
  }
  dlclose(xlib);
  return card;
}

// How a window draws: OpenGL where the display has a graphics card behind it, SDL's software
// renderer straight into the window's framebuffer where the only OpenGL would be a software
// rasteriser (it draws the same pictures as the headless back end, starts in a fraction of
// the time and takes far less memory). A renderer named in SDL_RENDER_DRIVER is obeyed.
struct Drawing {
  bool software = false;
  const char* why = "";
};

Drawing chooseDrawing() {
  if (const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER); chosen && *chosen)
    return {std::strcmp(chosen, "software") == 0, "as SDL_RENDER_DRIVER says"};
  const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (always && *always && std::strcmp(always, "0") != 0 && std::strcmp(always, "false") != 0)
    return {true, "OpenGL is told to draw in software"};
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0 && !xServerRendersOnAGraphicsCard())
    return {true, "the display's OpenGL would be a software rasteriser"};
  return {false, "the display offers OpenGL"};
}

// Has the kernel give the memory from `start` for `bytes` its pages now, writable, without
// writing to it: the first write to each page would stop for it otherwise.
void providePages(void* start, std::size_t bytes) {
  const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = std::uintptr_t(start) / page * page;
  // Kernels before 5.14 do not know the advice and say so; the pages then come as drawn.
  madvise(reinterpret_cast<void*>(from), std::uintptr_t(start) + bytes - from, MADV_POPULATE_WRITE);
}

// The fit of the design area on the renderer's output, this frame.
DesignFit currentFit(SDL_Renderer* renderer) {
  int w = 0, h = 0;
  if (renderer) SDL_GetRendererOutputSize(renderer, &w, &h);
  return fitDesign(w, h, Director::shared().getDesignSize());
}
}  // namespace

SdlBackend::SdlBackend() = default;

SdlBackend::~SdlBackend() {
  if (pagesThread.joinable()) pagesThread.join();
  MainThreadQueue::shared().setWaker(nullptr);
  closePads();
  player.reset();
  retireRendererGeneration(generation);  // textures made on it go with it
  if (frame) SDL_DestroyTexture(frame);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool SdlBackend::connect(std::string& problem) {
  if (videoStarted) return true;
  // Mouse and touch screen are one stream: no touches made up from the mouse, and no mouse
  // made up from touches (those are dropped below as well).
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Left to itself, SDL falls back to a driver that draws nowhere: a game nobody can see
  // would run for ever. Tests and scripts that want exactly that say so in SDL_VIDEODRIVER.
  const bool driverChosen = isSet("SDL_VIDEODRIVER");
  if (!driverChosen && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
    problem = "there is no display to show a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  // The game takes no typed text, yet Xlib's input method, opened as SDL reaches an X display,
  // parses the locale's whole Compose table (thousands of lines; about 10 ms here, most of
  // reaching the display). It is pointed at an empty one for that, unless the player chose a file;
  // programs the game starts later (the browser) get the environment as it was.
  const bool skipCompose = std::getenv("XCOMPOSEFILE") == nullptr;
  if (skipCompose) setenv("XCOMPOSEFILE", "/dev/null", 1);
  const bool reached = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  if (skipCompose) unsetenv("XCOMPOSEFILE");
  if (!reached) {
    problem = std::string("cannot reach the display: ") + SDL_GetError();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driverChosen && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    const char* variable = isSet("WAYLAND_DISPLAY") ? "WAYLAND_DISPLAY" : "DISPLAY";
    problem = std::string("there is no display to show a window on (nothing answers at ") + variable + "=" +
              std::getenv(variable) + ")";
    return false;
  }
  videoStarted = true;
  // Pads are welcome, not needed: a machine without the subsystem plays on the keyboard.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) padsStarted = true;
  else log("pad: game pads cannot be used: %s", SDL_GetError());
  return true;
}

void SdlBackend::closePads() {
  for (auto& [id, controller] : openPads) {
    pads.disconnected(id);
    SDL_GameControllerClose(controller);
  }
  openPads.clear();
  if (padsStarted) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  padsStarted = false;
}

bool SdlBackend::open(const WindowOptions& options) {
  std::string problem;
  if (!connect(problem)) {
    log("window: %s", problem.c_str());
    return false;
  }
  // Work handed over from another thread (an HTTP reply too) ends the idle wait in the queue.
  MainThreadQueue::shared().setWaker([] {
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
    w = h * 9 / 16;
    if (w > usable.w) {
      w = usable.w;
      h = w * 16 / 9;
    }
  }
  // The window is made once, ready for its renderer: an OpenGL renderer given a window made
  // without OpenGL destroys it and makes another, which shows as a window flashing up and
  // going before the game's own.
  Drawing drawing = chooseDrawing();
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (!drawing.software) {
    window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                              flags | SDL_WINDOW_OPENGL);
    // A driver without OpenGL (SDL's dummy and off-screen ones) makes no such window.
    if (!window) drawing = {true, "the display has no OpenGL"};
  }
  if (drawing.software) {
    // Without this SDL would give the software renderer's framebuffer an OpenGL renderer of
    // its own; set by the user, it stays as they set it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  }
  if (!window) {
    log("window: cannot open a %dx%d window: %s", w, h, SDL_GetError());
    return false;
  }
  if (!drawing.software)
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer) {
    log("window: no renderer: %s", SDL_GetError());
    return false;
  }
  SDL_RendererInfo info;
  SDL_GetRendererInfo(renderer, &info);
  drawsIntoWindowSurface = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  if (drawsIntoWindowSurface) provideFramebufferPages();
  generation = newRendererGeneration();
  const Size out = outputSize();
  log("window: %dx%d, drawing %dx%d with the %s renderer (%s)", w, h, int(out.width), int(out.height), info.name,
      drawing.why);
  player = std::make_unique<SdlAudio>();
  markDirty();
  return true;
}

void SdlBackend::provideFramebufferPages() {
  SDL_Surface* pixels = SDL_GetWindowSurface(window);
  if (!pixels || !pixels->pixels) return;
  if (pagesThread.joinable()) pagesThread.join();
  void* start = pixels->pixels;
  const std::size_t bytes = std::size_t(pixels->pitch) * std::size_t(pixels->h);
  pagesThread = std::thread([start, bytes] { providePages(start, bytes); });
}

double SdlBackend::now() const {
  return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

float SdlBackend::toOutputX(float x) const {
  int w = 1, h = 1, outW = 0, outH = 0;
  SDL_GetWindowSize(window, &w, &h);
  if (renderer) SDL_GetRendererOutputSize(renderer, &outW, &outH);
  return w > 0 && outW > 0 ? x * float(outW) / float(w) : x;
}

float SdlBackend::toOutputY(float y) const {
  int w = 1, h = 1, outW = 0, outH = 0;
  SDL_GetWindowSize(window, &w, &h);
  if (renderer) SDL_GetRendererOutputSize(renderer, &outW, &outH);
  return h > 0 && outH > 0 ? y * float(outH) / float(h) : y;
}

void SdlBackend::releaseTouches() {
  if (mouseDown || !fingersDown.empty()) Director::shared().getTouchDispatcher().cancelAll();
  mouseDown = false;
  fingersDown.clear();
}

void SdlBackend::toggleFullscreen() {
  if (!window) return;
  const bool full = isFullscreen();
  if (SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    log("window: cannot %s full screen: %s", full ? "leave" : "go", SDL_GetError());
    return;
  }
  // A finger or button held across the switch would land somewhere else on the new layout.
  releaseTouches();
  markDirty();
  int w = 0, h = 0;
  if (renderer) SDL_GetRendererOutputSize(renderer, &w, &h);
  log("window: %s, drawing %dx%d", full ? "back in the window" : "full screen", w, h);
}

bool SdlBackend::isFullscreen() const {
  return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

std::optional<Key> SdlBackend::keyFor(int keycode, int modifiers) {
  switch (keycode) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return Key::Back;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_SPACE:
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Confirm;
    case SDLK_TAB: return (modifiers & KMOD_SHIFT) ? Key::Previous : Key::Next;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_PAUSE: return Key::Pause;
    default:
      break;
  }
  // Letters held with Ctrl, Alt or the system key are the desktop's shortcuts, not moves.
  if (modifiers & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return std::nullopt;
  switch (keycode) {
    case SDLK_w: return Key::Up;
    case SDLK_s: return Key::Down;
    case SDLK_a: return Key::Left;
    case SDLK_d: return Key::Right;
    default: return std::nullopt;
  }
}

void SdlBackend::handleKey(const SDL_KeyboardEvent& key) {
  if (key.repeat) return;  // a held key is one press
  if (key.keysym.sym == SDLK_F11) {
    toggleFullscreen();
    return;
  }
  if (const std::optional<Key> game = keyFor(key.keysym.sym, key.keysym.mod)) Director::shared().keyPressed(*game);
}

namespace {
std::optional<PadButton> padButtonFor(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::A;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::B;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::X;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::Y;
    case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Back;
    case SDL_CONTROLLER_BUTTON_GUIDE: return PadButton::Guide;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightStick;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
    default: return std::nullopt;
  }
}
}  // namespace

void SdlBackend::handlePad(const SDL_Event& e) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      // `which` is the device index here, the joystick's instance id everywhere else.
      SDL_GameController* controller = SDL_GameControllerOpen(e.cdevice.which);
      if (!controller) {
        log("pad: cannot open pad %d: %s", int(e.cdevice.which), SDL_GetError());
        return;
      }
      const int id = int(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)));
      for (const auto& open : openPads) {
        if (open.first == id) {
          SDL_GameControllerClose(controller);  // told twice: it is open already
          return;
        }
      }
      openPads.emplace_back(id, controller);
      const char* name = SDL_GameControllerName(controller);
      pads.connected(id, name ? name : "a game pad");
      return;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      const int id = int(e.cdevice.which);
      for (auto it = openPads.begin(); it != openPads.end(); ++it) {
        if (it->first != id) continue;
        pads.disconnected(id);
        SDL_GameControllerClose(it->second);
        openPads.erase(it);
        return;
      }
      return;
    }
    case SDL_CONTROLLERBUTTONDOWN: {
      if (!pads.isConnected(int(e.cbutton.which))) return;
      const std::optional<PadButton> button = padButtonFor(e.cbutton.button);
      const std::optional<Key> key = button ? PadKeys::keyFor(*button) : std::nullopt;
      if (key) Director::shared().keyPressed(*key);
      return;
    }
    case SDL_CONTROLLERAXISMOTION: {
      const PadAxis axis = e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX   ? PadAxis::LeftX
                           : e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY ? PadAxis::LeftY
                                                                       : PadAxis::Other;
      const std::optional<Key> key = pads.axisMoved(int(e.caxis.which), axis, float(e.caxis.value) / 32767.0f);
      if (key) Director::shared().keyPressed(*key);
      return;
    }
    default:
      return;
  }
}

void SdlBackend::handleFinger(const SDL_TouchFingerEvent& finger) {
  Director& director = Director::shared();
  const Size design = director.getDesignSize();
  const DesignFit fit = currentFit(renderer);
  int outW = 0, outH = 0;
  if (renderer) SDL_GetRendererOutputSize(renderer, &outW, &outH);
  const float x = finger.x * float(outW), y = finger.y * float(outH);  // 0..1 of the window
  const int id = fingerTouchId(finger.fingerId);
  const auto down = std::find(fingersDown.begin(), fingersDown.end(), finger.fingerId);
  if (finger.type == SDL_FINGERDOWN) {
    const std::optional<Vec2> at = outputToDesign(fit, design, x, y);
    if (!at || down != fingersDown.end()) return;  // on a bar: nothing is there
    fingersDown.push_back(finger.fingerId);
    director.touchBegan(id, *at);
    return;
  }
  if (down == fingersDown.end()) return;  // went down on a bar
  const Vec2 at = outputToDesignClamped(fit, design, x, y);
  if (finger.type == SDL_FINGERMOTION) {
    director.touchMoved(id, at);
  } else {
    fingersDown.erase(down);
    director.touchEnded(id, at);
  }
}

void SdlBackend::setBackground(Application* app, bool background) {
  if (background == inBackground) return;
  inBackground = background;
  releaseTouches();
  if (!app) return;
  if (background)
    app->applicationDidEnterBackground();
  else
    app->applicationWillEnterForeground();
}

bool SdlBackend::pumpEvents(Application* app) {
  if (player) player->keepTime();
  Director& director = Director::shared();
  const Size design = director.getDesignSize();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        return false;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_MINIMIZED:
            setBackground(app, true);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // The browser the game sent the player to takes the focus: the game waits for its
            // answer with the loop running.
            if (!AwayHold::held()) setBackground(app, true);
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
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        markDirty();  // the kept picture may be gone
        break;
      case SDL_KEYDOWN:
        handleKey(e.key);
        break;
      case SDL_MOUSEBUTTONDOWN: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        if (e.button.button == SDL_BUTTON_X1) {
          director.backPressed();
          break;
        }
        if (e.button.button != SDL_BUTTON_LEFT || mouseDown) break;
        const std::optional<Vec2> at =
            outputToDesign(currentFit(renderer), design, toOutputX(float(e.button.x)), toOutputY(float(e.button.y)));
        if (!at) break;  // on a bar: nothing is there
        mouseDown = true;
        director.touchBegan(kMouseTouchId, *at);
        break;
      }
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !mouseDown) break;
        director.touchMoved(kMouseTouchId, outputToDesignClamped(currentFit(renderer), design,
                                                                 toOutputX(float(e.motion.x)), toOutputY(float(e.motion.y))));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseDown) break;
        mouseDown = false;
        director.touchEnded(kMouseTouchId, outputToDesignClamped(currentFit(renderer), design,
                                                                 toOutputX(float(e.button.x)), toOutputY(float(e.button.y))));
        break;
      case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
        // Fractions of a notch from a precise wheel or a touchpad add up in the scroll view.
        float lines = e.wheel.preciseY;
        if (lines == 0 && e.wheel.y != 0) lines = float(e.wheel.y);
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) lines = -lines;
        if (lines == 0) break;
        const std::optional<Vec2> at = outputToDesign(currentFit(renderer), design, toOutputX(float(e.wheel.mouseX)),
                                                      toOutputY(float(e.wheel.mouseY)));
        if (at) director.wheelScrolled(*at, lines);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        handleFinger(e.tfinger);
        break;
      case SDL_CONTROLLERDEVICEADDED:
      case SDL_CONTROLLERDEVICEREMOVED:
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERAXISMOTION:
        handlePad(e);
        break;
      default:
        break;
    }
  }
  return true;
}

void SdlBackend::waitUntil(double time) {
  const double left = time - now();
  if (left <= 0) return;
  // Rounded up: woken a hair early, the callback it waits for would not be due yet.
  const int ms = std::max(1, int(std::ceil(left * 1000)));
  if (SDL_NumJoysticks() <= 0) {
    // Sleeps in the event queue, so input wakes the loop at once.
    SDL_WaitEventTimeout(nullptr, ms);
    return;
  }
  // With a pad plugged in SDL cannot sleep on the window's events: it would look at the pad
  // (and the window) every millisecond, 2% of a core on a menu at rest. The loop looks once a
  // frame instead, as often as it does while anything moves.
  const Uint64 end = SDL_GetTicks64() + Uint64(ms);
  for (;;) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
    const Uint64 at = SDL_GetTicks64();
    if (at >= end) return;
    SDL_Delay(Uint32(std::min<Uint64>(end - at, kPadLookMs)));
  }
}

bool SdlBackend::beginDrawing(int width, int height) {
  drawingIntoFrame = false;
  if (drawsIntoWindowSurface) return true;
  if (frame && (frameWidth != width || frameHeight != height)) {
    SDL_DestroyTexture(frame);
    frame = nullptr;
  }
  if (!frame) {
    frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!frame) return false;
    SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE);
    frameWidth = width;
    frameHeight = height;
    markDirty();  // a new picture holds nothing yet
  }
  drawingIntoFrame = SDL_SetRenderTarget(renderer, frame) == 0;
  return drawingIntoFrame;
}

void SdlBackend::endDrawing() {
  if (drawingIntoFrame) SDL_SetRenderTarget(renderer, nullptr);
}

void SdlBackend::renderFrame() {
  if (!renderer) return;
  const Size out = outputSize();
  Director& director = Director::shared();
  const bool keeps = beginDrawing(int(out.width), int(out.height));
  RenderContext context(renderer, generation, int(out.width), int(out.height), director.getDesignSize(), keeps);
  const bool drew = director.render(context);
  endDrawing();
  if (drew) show();
  // The sound's library loads once the first frame is on the screen: until then it would
  // compete with the frame for the loader and the processor.
  if (presents > 0 && player) player->startLoading();
  // Images decoded in the background since go to the renderer now, a few milliseconds' worth
  // a frame, so that a panel shown later has its pictures there already.
  uploadDecodedImages(renderer, generation, context.imageScale(), 0.004);
}

void SdlBackend::show() {
  ++presents;
  if (!drawsIntoWindowSurface) {
    // What the screen shows after a present is gone: the kept picture is copied whole.
    if (drawingIntoFrame) {
      SDL_RenderSetClipRect(renderer, nullptr);
      SDL_RenderCopy(renderer, frame, nullptr, nullptr);
    }
    SDL_RenderPresent(renderer);
    return;
  }
  // The software renderer draws into the window's own pixels, which keep the last frame: only
  // the parts drawn again go to the screen.
  SDL_RenderFlush(renderer);
  std::vector<SDL_Rect> parts;
  for (const Rect& part : Director::shared().getLastRedrawn())
    parts.push_back(SDL_Rect{int(part.origin.x), int(part.origin.y), int(part.size.width), int(part.size.height)});
  if (SDL_UpdateWindowSurfaceRects(window, parts.data(), int(parts.size())) != 0) SDL_UpdateWindowSurface(window);
}

bool SdlBackend::saveScreenshot(const std::string& path) {
  if (!renderer) return false;
  // Pixels must be read before present: draw once more (the whole frame, where the renderer
  // does not keep the last one) and read.
  const Size out = outputSize();
  const int w = int(out.width), h = int(out.height);
  const bool keeps = beginDrawing(w, h);
  RenderContext context(renderer, generation, w, h, Director::shared().getDesignSize(), keeps);
  const bool drew = Director::shared().render(context);
  SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  bool ok = shot && SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0;
  endDrawing();
  if (ok) ok = IMG_SavePNG(shot, path.c_str()) == 0;
  if (!ok) log("window: %s: cannot write the screenshot: %s", path.c_str(), SDL_GetError());
  else log("window: screenshot %s (%dx%d)", path.c_str(), w, h);
  if (shot) SDL_FreeSurface(shot);
  if (drew) show();
  return ok;
}

Size SdlBackend::outputSize() const {
  int w = 0, h = 0;
  if (renderer) SDL_GetRendererOutputSize(renderer, &w, &h);
  return Size(float(w), float(h));
}

Audio& SdlBackend::audio() {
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
  std::string folder = base;
  SDL_free(base);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool SdlBackend::showMessage(const std::string& title, const std::string& text) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr) == 0;
}

}  // namespace engine
