/*
 * Runs the engine with no window and no sound output: pictures go into a memory surface through
 * SDL's software renderer, sound calls are added to a list, and touches, keys and pad input are
 * handed to the shared Director by plain method calls. Stepping and drawing are separate.
 * stepFrames updates the Director and moves the counted clock, while pixelAt, readFrame and
 * saveScreenshot each call drawFrame first, so they see the state after the last step. The surface
 * is made by open, or by the first draw if open has not succeeded yet.
 */
#include "engine/Headless.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "render/Media.h"
#include "render/RenderContext.h"

namespace engine {

void RecordingAudio::playMusic(const std::string& path, bool loop) {
  SilentAudio::playMusic(path, loop);
  records.push_back({SoundRecord::MusicStart, path, loop});
}
// Recorded whether or not anything was playing, under the path musicPath holds after the base
// call.
void RecordingAudio::pauseMusic() {
  SilentAudio::pauseMusic();
  records.push_back({SoundRecord::MusicPause, musicPath});
}
void RecordingAudio::resumeMusic() {
  SilentAudio::resumeMusic();
  records.push_back({SoundRecord::MusicResume, musicPath});
}
void RecordingAudio::stopMusic(bool release) {
  // Recorded before the base class stops, so the record names the track that was current until
  // now, whatever the stop does to musicPath.
  records.push_back({SoundRecord::MusicStop, musicPath});
  SilentAudio::stopMusic(release);
}
int RecordingAudio::playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) {
  records.push_back({SoundRecord::Effect, path, loop, pitch, pan, gain});
  return SilentAudio::playEffect(path, loop, pitch, pan, gain);
}
// Counts calls to playEffect with exactly this path: a looping effect counts once, and music
// records with the same path are left out.
std::size_t RecordingAudio::countEffects(const std::string& path) const {
  return std::size_t(std::count_if(records.begin(), records.end(), [&](const SoundRecord& r) {
    return r.kind == SoundRecord::Effect && r.path == path;
  }));
}

struct OffscreenSurface {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::uint64_t generation = 0;
  ~OffscreenSurface() {
    // Retired while the renderer still exists, so that an owner checking the generation later does
    // not destroy a texture SDL has already freed. The renderer then goes before the surface it
    // draws into.
    retireRendererGeneration(generation);  // textures of this renderer go with it
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
};

// At least one pixel each way: 0 x 50 becomes 1 x 50. pixelAtDesign relies on it, as its clamp
// needs width - 1 and height - 1 not to be negative.
HeadlessBackend::HeadlessBackend(int w, int h) : width(std::max(1, w)), height(std::max(1, h)) {}

HeadlessBackend::~HeadlessBackend() = default;

// The options are ignored, as the size was set at construction. On failure the holder is dropped
// again, so a null surface is the one sign of "not open" that the other methods test.
bool HeadlessBackend::open(const WindowOptions&) {
  ensureMediaLibraries();
  surface = std::make_unique<OffscreenSurface>();
  surface->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface->surface) surface->renderer = SDL_CreateSoftwareRenderer(surface->surface);
  if (!surface->renderer) {
    log("headless: cannot make a %dx%d off-screen surface: %s", width, height, SDL_GetError());
    surface.reset();
    return false;
  }
  surface->generation = newRendererGeneration();
  return true;
}

bool HeadlessBackend::pumpEvents(Application*) { return true; }

// The fixed clock: one frame per wait, whatever was asked.
void HeadlessBackend::waitUntil(double) {
  ++ticks;
  // Multiplied from the count instead of added up, so rounding errors do not grow over a long run.
  clock = double(ticks) * frameTime;
}

// Nobody looks at a headless frame until a test reads a pixel or a screenshot is saved, so
// frames are only drawn then: a scripted run does not pay for pictures nobody sees.
void HeadlessBackend::renderFrame() {}

void HeadlessBackend::drawFrame() {
  // A failed open is tried again at the next draw. Nothing is returned, so callers check surface
  // themselves before reading pixels.
  if (!surface && !open({})) return;
  // The surface keeps the last frame: only what changed is drawn again.
  RenderContext context(surface->renderer, surface->generation, width, height, Director::shared().getDesignSize(),
                        true);
  Director::shared().render(context);
  // SDL may hold drawing commands back in a batch. The pixels are read straight from the surface's
  // memory, so they must be carried out first.
  SDL_RenderFlush(surface->renderer);
}

bool HeadlessBackend::saveScreenshot(const std::string& path) {
  drawFrame();
  if (!surface) return false;
  if (IMG_SavePNG(surface->surface, path.c_str()) != 0) {
    log("headless: %s: cannot write the screenshot: %s", path.c_str(), IMG_GetError());
    return false;
  }
  log("headless: screenshot %s (%dx%d)", path.c_str(), width, height);
  return true;
}

Size HeadlessBackend::outputSize() const { return Size(float(width), float(height)); }

bool HeadlessBackend::openUrl(const std::string& url) {
  // The same rule as the desktop's browser, so a test sees what a player would.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    log("openUrl: refused %s: only http and https addresses are opened", url.c_str());
    return false;
  }
  log("headless: open %s", url.c_str());
  // Only accepted addresses are kept, in the order they were opened.
  openedUrls.push_back(url);
  return true;
}

// During an update the clock still shows the time before that frame; it moves on after the release
// pool is drained. A count of zero or less does nothing.
void HeadlessBackend::stepFrames(int count) {
  for (int i = 0; i < count; ++i) {
    Director::shared().update(frameTime);
    drainReleasePool();
    waitUntil(0);
  }
}

void HeadlessBackend::advance(double seconds) {
  // Rounds up to whole frames. The small subtraction keeps a quotient such as 6.0000001 at 6
  // frames, while 6.6 still gives 7.
  stepFrames(int(std::ceil(seconds / frameTime - 1e-6)));
}

// Touches reach the Director at once, but no frame runs until stepFrames is called.
void HeadlessBackend::touchDown(int id, Vec2 at) { Director::shared().touchBegan(id, at); }
void HeadlessBackend::touchMove(int id, Vec2 at) { Director::shared().touchMoved(id, at); }
void HeadlessBackend::touchUp(int id, Vec2 at) { Director::shared().touchEnded(id, at); }
void HeadlessBackend::touchCancel(int id, Vec2 at) { Director::shared().touchCancelled(id, at); }

bool HeadlessBackend::pressBack() { return Director::shared().backPressed(); }
bool HeadlessBackend::wheel(Vec2 at, float lines) { return Director::shared().wheelScrolled(at, lines); }

bool HeadlessBackend::pressKey(Key key) { return Director::shared().keyPressed(key); }

void HeadlessBackend::plugPad(int pad, const std::string& name) { pads.connected(pad, name); }

void HeadlessBackend::unplugPad(int pad) { pads.disconnected(pad); }

// False for a pad that is not plugged in or a button without a key; otherwise the Director's own
// answer.
bool HeadlessBackend::padButton(int pad, PadButton button) {
  if (!pads.isConnected(pad)) return false;
  const std::optional<Key> key = PadKeys::keyFor(button);
  return key && Director::shared().keyPressed(*key);
}

bool HeadlessBackend::padAxis(int pad, PadAxis axis, float value) {
  // A movement may yield no key; then nothing is sent and the result is false.
  const std::optional<Key> key = pads.axisMoved(pad, axis, value);
  return key && Director::shared().keyPressed(*key);
}

// One frame runs while the finger is down and one after it lifts, so a tap costs two frames of
// time. It uses touch id 0, which should not be in use already.
void HeadlessBackend::tap(Vec2 at) {
  touchDown(0, at);
  stepFrames(1);
  touchUp(0, at);
  stepFrames(1);
}

// Counts x from the left and y down from the top. A point outside, or no surface, gives four
// zeros, but the frame is drawn before that check.
HeadlessBackend::Pixel HeadlessBackend::pixelAt(int x, int y) {
  drawFrame();
  if (!surface || x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
  SDL_Surface* s = surface->surface;
  SDL_LockSurface(s);
  const auto* row = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch;
  const std::uint32_t value = reinterpret_cast<const std::uint32_t*>(row)[x];
  SDL_UnlockSurface(s);
  std::uint8_t r, g, b, a;
  SDL_GetRGBA(value, s->format, &r, &g, &b, &a);
  return {r, g, b, a};
}

// Values are 0xAARRGGBB, top row first, so pixel (5, 2) of a frame 320 wide is at 2 * 320 + 5 =
// 645. Empty when there is no surface.
std::vector<std::uint32_t> HeadlessBackend::readFrame() {
  drawFrame();
  std::vector<std::uint32_t> pixels;
  if (!surface) return pixels;
  SDL_Surface* s = surface->surface;  // made as ARGB8888
  pixels.reserve(std::size_t(width) * std::size_t(height));
  SDL_LockSurface(s);
  for (int y = 0; y < height; ++y) {
    // Pitch is in bytes and may exceed width * 4, so each row is found by it and copied without
    // its padding.
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch);
    pixels.insert(pixels.end(), row, row + width);
  }
  SDL_UnlockSurface(s);
  return pixels;
}

HeadlessBackend::Pixel HeadlessBackend::pixelAtDesign(Vec2 at) {
  // Through the same fit as the drawing, so an output of another shape reads the right pixel.
  const Size design = Director::shared().getDesignSize();
  const DesignFit fit = fitDesign(width, height, design);
  const int x = int(fit.left + at.x * fit.scaleX);
  // Design y grows upwards and output y downwards. With a design height of 320, a scale of 2 and
  // no bar, y = 320 gives row 0 and y = 0 gives row 640, which the clamp brings back to 639.
  const int y = int(fit.top + (design.height - at.y) * fit.scaleY);
  return pixelAt(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

void HeadlessBackend::sendToBackground(Application& app) { app.applicationDidEnterBackground(); }
void HeadlessBackend::bringToForeground(Application& app) { app.applicationWillEnterForeground(); }

}  // namespace engine
