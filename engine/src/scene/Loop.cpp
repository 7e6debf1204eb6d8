#include "engine/Loop.h"

#include <algorithm>

#include "engine/Application.h"
#include "engine/Audio.h"
#include "engine/Backend.h"
#include "engine/Director.h"
#include "engine/Http.h"
#include "engine/Log.h"

namespace engine {

namespace {
Backend* running = nullptr;
}

Backend* currentBackend() { return running; }
void setCurrentBackend(Backend* backend) { running = backend; }

bool openUrl(const std::string& url) {
  if (!running) {
    log("openUrl: no back end to open %s", url.c_str());
    return false;
  }
  return running->openUrl(url);
}

int runApplication(Backend& backend, Application& app, const LoopOptions& options) {
  Director& director = Director::shared();
  setCurrentBackend(&backend);
  Audio::install(&backend.audio());
  if (!app.applicationDidFinishLaunching()) {
    log("loop: the game did not start");
    setCurrentBackend(nullptr);
    return 1;
  }
  const double start = backend.now();
  double last = start;
  long frames = 0;
  bool quit = false;
  while (!quit && !director.isEnding()) {
    const double frameStart = backend.now();
    if (!backend.pumpEvents(&app)) break;
    if (!director.isAnimating()) {
      // In the background nothing runs, but a window uncovered meanwhile still shows the
      // frame as it stands. Wake for input (the window coming back).
      if (director.needsRedraw()) backend.renderFrame();
      backend.waitUntil(backend.now() + 0.25);
      last = backend.now();
      continue;
    }
    const double now = backend.now();
    // A long stall (debugger, suspended laptop) must not fast-forward the game.
    const double dt = std::clamp(now - last, 0.0, 0.25);
    last = now;
    director.update(dt);
    const bool drew = director.needsRedraw();
    if (drew) backend.renderFrame();
    drainReleasePool();
    if (options.onFrame) options.onFrame(backend.now() - frameStart, drew);
    ++frames;
    if (options.maxFrames >= 0 && frames >= options.maxFrames) quit = true;
    if (options.maxSeconds >= 0 && backend.now() - start + 1e-9 >= options.maxSeconds) quit = true;
    if (quit) break;
    // While something moves, the next frame comes at the frame rate. When nothing does, the
    // loop sleeps until the next scheduled callback falls due (a hint's slow pulse, a clock
    // that counts seconds), at most half a second; input and work handed over from other
    // threads wake it sooner.
    double wakeAt = frameStart + director.getAnimationInterval();
    const double until = director.secondsUntilWork();
    if (until > director.getAnimationInterval()) {
      wakeAt = now + std::min(until, 0.5);
      if (options.maxSeconds >= 0) wakeAt = std::min(wakeAt, start + options.maxSeconds);
    }
    backend.waitUntil(wakeAt);
  }
  int code = 0;
  if (!options.screenshot.empty()) {
    backend.renderFrame();
    if (!backend.saveScreenshot(options.screenshot)) code = 2;
  }
  director.reset();
  Audio::install(nullptr);
  setCurrentBackend(nullptr);
  return code;
}

}  // namespace engine
