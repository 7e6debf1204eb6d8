#pragma once
// The headless back end: no window and no sound card. A fixed 60 Hz clock that only moves
// when the test (or --headless run) steps it, scripted touches, drawing into an off-screen
// surface that can be read back or saved as PNG, and a record of sounds and opened addresses.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Audio.h"
#include "engine/Backend.h"
#include "engine/Keys.h"

namespace engine {

struct SoundRecord {
  enum Kind { Effect, MusicStart, MusicPause, MusicResume, MusicStop } kind;
  std::string path;
  bool loop = false;
  float pitch = 1, pan = 0, gain = 1;
};

// The silent player that also writes down what it was asked to play.
class RecordingAudio : public SilentAudio {
 public:
  void playMusic(const std::string& path, bool loop) override;
  void pauseMusic() override;
  void resumeMusic() override;
  void stopMusic(bool release = false) override;
  int playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override;
  std::vector<SoundRecord> records;
  std::size_t countEffects(const std::string& path) const;
};

struct OffscreenSurface;

class HeadlessBackend : public Backend {
 public:
  // Output size in pixels; the design area is stretched onto it.
  explicit HeadlessBackend(int width = 1080, int height = 1920);
  ~HeadlessBackend() override;

  bool open(const WindowOptions& options) override;
  double now() const override { return clock; }
  bool pumpEvents(Application* app) override;
  void waitUntil(double time) override;
  // Frames are drawn only when a picture is asked for (pixelAt, saveScreenshot, drawFrame):
  // a scripted run does not pay for pictures nobody sees.
  void renderFrame() override;
  // Draws the current frame now (benchmarks).
  void drawFrame();
  bool saveScreenshot(const std::string& path) override;
  Size outputSize() const override;
  Audio& audio() override { return recorder; }
  bool openUrl(const std::string& url) override;

  // Test driving: each frame advances the clock by exactly 1/60 s.
  static constexpr double frameTime = 1.0 / 60;
  void stepFrames(int count = 1);
  // As many frames as cover the seconds (rounded up).
  void advance(double seconds);
  // Touches in design units, delivered at once to the director.
  void touchDown(int id, Vec2 at);
  void touchMove(int id, Vec2 at);
  void touchUp(int id, Vec2 at);
  void touchCancel(int id, Vec2 at);
  // Down, one frame, up, one frame.
  void tap(Vec2 at);
  // The back key (Esc) and the mouse wheel, delivered at once to the director.
  bool pressBack();
  bool wheel(Vec2 at, float lines);
  // A key, as the window's keyboard gives it after mapping (arrows and WASD, Space and Enter,
  // Tab, Shift+Tab, PageUp and PageDown, Esc), delivered at once to the director.
  bool pressKey(Key key);
  // Game pads, as SDL's game controller interface reports them: plugged in and out, a button
  // going down, the left stick moving (-1..1, y down). A pad not plugged in sends nothing.
  void plugPad(int pad, const std::string& name);
  void unplugPad(int pad);
  bool padButton(int pad, PadButton button);
  bool padAxis(int pad, PadAxis axis, float value);
  std::size_t padCount() const { return pads.count(); }
  // Pixel of the current frame, in output pixels from the top-left (drawn for the asking).
  struct Pixel { int r, g, b, a; };
  Pixel pixelAt(int x, int y);
  // Pixel under a design-space point.
  Pixel pixelAtDesign(Vec2 at);
  // Every pixel of the current frame (drawn for the asking), row by row, as 0xAARRGGBB.
  std::vector<std::uint32_t> readFrame();
  // Background and foreground, as the desktop window's minimise and restore.
  void sendToBackground(Application& app);
  void bringToForeground(Application& app);

  RecordingAudio recorder;
  std::vector<std::string> openedUrls;

 private:
  double clock = 0;
  long ticks = 0;
  int width, height;
  std::unique_ptr<OffscreenSurface> surface;
  PadKeys pads;
};

}  // namespace engine
