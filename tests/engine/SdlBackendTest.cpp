// The SDL back end on SDL's dummy video and audio drivers: a real window object, renderer
// and mixer, with nothing on screen and no sound card.

#include <SDL.h>
#include <SDL_image.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "EngineFixture.h"
#include "MixerLibrary.h"
#include "TestAssets.h"
#include "engine/MainThreadQueue.h"
#include "engine/ScrollView.h"
#include "engine/SdlBackend.h"
#include "render/RenderContext.h"

using namespace engine;

namespace {
// A short 16-bit mono tone as a WAV file.
void writeTone(const std::string& path) {
  const int rate = 22050, samples = rate / 4;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + samples * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(samples * 2);
  for (int i = 0; i < samples; ++i) u16(std::uint16_t(std::int16_t((i % 50) < 25 ? 8000 : -8000)));
}
}  // namespace

class SdlBackendTest : public EngineTest {
 protected:
  TestAssets assets;
};

TEST_F(SdlBackendTest, MusicAndEffectsGoThroughTheMixer) {
  writeTone(assets.root + "/tone.wav");
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);  // a device that opens on any machine
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 216, 384, false}));
  Audio& audio = window.audio();
  EXPECT_FALSE(logged("runs silently"));
  audio.playMusic("tone.wav", true);
  EXPECT_TRUE(audio.isMusicPlaying());
  audio.pauseMusic();
  EXPECT_FALSE(audio.isMusicPlaying());  // paused is not playing
  EXPECT_TRUE(audio.hasMusic());
  audio.resumeMusic();
  EXPECT_TRUE(audio.isMusicPlaying());
  audio.stopMusic();
  EXPECT_FALSE(audio.hasMusic());
  EXPECT_GE(audio.playEffect("tone.wav", false, 1.0f, 0.0f, 1.0f), 0);
  EXPECT_GE(audio.playEffect("tone.wav", false, 1.5f, -0.5f, 0.5f), 0);  // another pitch: a resampled copy
  EXPECT_EQ(audio.playEffect("missing.wav", false, 1.0f, 0.0f, 1.0f), -1);
  EXPECT_TRUE(logged("missing.wav: cannot load sound"));
}

TEST_F(SdlBackendTest, WithoutASoundDeviceTheGameRunsSilentlyWithOneLogLine) {
  const char* before = SDL_getenv("SDL_AUDIODRIVER");
  const std::string saved = before ? before : "";
  SDL_setenv("SDL_AUDIODRIVER", "no-such-device", 1);
  {
    SdlBackend window;
    ASSERT_TRUE(window.open({"Nibblebox", 216, 384, false}));
    Audio& audio = window.audio();
    audio.playMusic("Sounds/BackgroundMusic.mp3", true);
    EXPECT_TRUE(audio.isMusicPlaying());  // the state is kept as if it played
    EXPECT_GE(audio.playEffect("Sounds/Tap.wav", false, 1, 0, 1), 0);
  }
  SDL_setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                          [](const std::string& l) { return l.find("runs silently") != std::string::npos; }),
            1);
}

namespace {
// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name(name) {
    const char* before = SDL_getenv(name);
    had = before != nullptr;
    if (had) saved = before;
    SDL_setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had) SDL_setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
  }

 private:
  std::string name, saved;
  bool had = false;
};
}  // namespace

// The mixer is found by its name when the game runs; a library that is missing or is not the
// mixer is refused, saying which and why, and the game then plays silently.
TEST_F(SdlBackendTest, TheMixerIsLoadedByItsNameAndAnythingElseIsRefusedSayingWhy) {
  struct Case {
    const char* name;
    bool loads;
    const char* says;
  };
  for (const Case& c : {Case{"", true, ""}, Case{"libno-such-mixer.so.0", false, "libno-such-mixer.so.0"},
                        Case{"libSDL2-2.0.so.0", false, "libSDL2-2.0.so.0 is not SDL_mixer 2"}}) {
    SCOPED_TRACE(*c.name ? c.name : "the mixer");
    std::string error;
    const MixerLibrary* mixer = loadMixerLibrary(error, c.name);
    EXPECT_EQ(mixer != nullptr, c.loads);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    if (mixer) {
      EXPECT_NE(mixer->playMusic, nullptr);
    }
  }
}

namespace {
constexpr const char* mixerName = "libSDL2_mixer-2.0.so.0";
bool isLoaded(const char* library) { return dlopen(library, RTLD_NOW | RTLD_NOLOAD) != nullptr; }
// Before main: whether the program was linked to the mixer, so that it loads with the program.
const bool mixerLoadedWithTheProgram = isLoaded(mixerName);
}  // namespace

// The sound's library is not among what the program loads to show its first frame: it comes
// after that frame, and the music the game asked for meanwhile is what the mixer then plays,
// paused as it was left.
TEST_F(SdlBackendTest, TheSoundComesAfterTheFirstFrameWithTheMusicAsTheGameLeftIt) {
  EXPECT_FALSE(mixerLoadedWithTheProgram);
  const bool loadedBefore = isLoaded(mixerName);  // by an earlier test in this process
  writeTone(assets.root + "/tone.wav");
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 216, 384, false}));
  scene->addChild(LayerColor::create({0, 0, 255, 255}, {1080, 1920}));
  Audio& audio = window.audio();
  audio.preloadMusic("tone.wav");  // as the game starts
  ASSERT_TRUE(window.pumpEvents(nullptr));
  if (!loadedBefore) {
    EXPECT_FALSE(isLoaded(mixerName));
  }
  window.renderFrame();
  ASSERT_EQ(window.getPresentCount(), 1u);
  audio.playMusic("tone.wav", true);
  audio.pauseMusic();
  const Uint64 start = SDL_GetTicks64();
  while (SDL_GetCurrentAudioDriver() == nullptr && SDL_GetTicks64() - start < 5000) {
    ASSERT_TRUE(window.pumpEvents(nullptr));
    SDL_Delay(2);
  }
  ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
  EXPECT_TRUE(isLoaded(mixerName));
  EXPECT_FALSE(logged("runs silently"));
  EXPECT_TRUE(audio.hasMusic());  // in the mixer now: its own word
  EXPECT_FALSE(audio.isMusicPlaying());
  audio.resumeMusic();
  EXPECT_TRUE(audio.isMusicPlaying());
}

// Reaching the display skips the Compose table the game has no use for, and leaves the
// environment as it found it: a browser the game opens later composes as the player set up.
TEST_F(SdlBackendTest, ReachingTheDisplayLeavesTheComposeSettingAsItWas) {
  for (const char* setting : {static_cast<const char*>(nullptr), "/home/player/.XCompose"}) {
    SCOPED_TRACE(setting ? setting : "not set");
    std::optional<ScopedEnv> chosen;
    if (setting) chosen.emplace("XCOMPOSEFILE", setting);
    else unsetenv("XCOMPOSEFILE");
    SdlBackend window;
    std::string problem;
    ASSERT_TRUE(window.connect(problem)) << problem;
    const char* after = SDL_getenv("XCOMPOSEFILE");
    if (setting) EXPECT_STREQ(after, setting);
    else EXPECT_EQ(after, nullptr);
  }
}

// ALSA's null device takes samples as fast as they come; SDL's dummy driver takes them at the
// pace a sound card would. Only the first is left, and the music goes on as the game left it.
TEST_F(SdlBackendTest, ADeviceThatTakesSamplesFasterThanItPlaysThemIsLeftForOneThatKeepsTime) {
  writeTone(assets.root + "/tone.wav");
  struct Case {
    const char* driver;
    const char* device;
    bool paused;
    bool leaves;
  };
  for (const Case& c : {Case{"alsa", "null", false, true}, Case{"alsa", "null", true, true},
                        Case{"dummy", "", false, false}}) {
    SCOPED_TRACE(std::string(c.driver) + (c.paused ? ", music paused" : ", music playing"));
    logLines.clear();
    ScopedEnv driver("SDL_AUDIODRIVER", c.driver);
    ScopedEnv device("AUDIODEV", c.device);
    SdlBackend window;
    ASSERT_TRUE(window.open({"Nibblebox", 216, 384, false}));
    Audio& audio = window.audio();
    audio.preloadEffect("tone.wav");  // waits for the mixer and its device
    if (logged("runs silently")) GTEST_SKIP() << "ALSA's null device does not open on this machine";
    audio.playMusic("tone.wav", true);
    if (c.paused) audio.pauseMusic();
    // The null device runs two seconds ahead within milliseconds; a device that keeps time
    // never does, however long it plays.
    const Uint64 start = SDL_GetTicks64();
    while (!logged("keeps time") && SDL_GetTicks64() - start < (c.leaves ? 5000u : 3000u)) {
      window.pumpEvents(nullptr);
      SDL_Delay(5);
    }
    EXPECT_EQ(logged("takes samples faster than it plays them"), c.leaves);
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), c.leaves ? "dummy" : c.driver);
    EXPECT_FALSE(logged("runs silently"));
    EXPECT_TRUE(audio.hasMusic());
    EXPECT_EQ(audio.isMusicPlaying(), !c.paused);
    audio.resumeMusic();
    EXPECT_TRUE(audio.isMusicPlaying());
    EXPECT_GE(audio.playEffect("tone.wav", false, 1.0f, 0.0f, 1.0f), 0);
  }
}

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// The pixels of a PNG the back end saved, read back.
class Picture {
 public:
  explicit Picture(const std::string& path) {
    if (SDL_Surface* loaded = IMG_Load(path.c_str())) {
      argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
      SDL_FreeSurface(loaded);
    }
  }
  ~Picture() { SDL_FreeSurface(argb); }
  bool loaded() const { return argb != nullptr; }
  int width() const { return argb->w; }
  int height() const { return argb->h; }
  Rgb at(int x, int y) const {
    Uint8 r, g, b;
    SDL_GetRGB(reinterpret_cast<Uint32*>(static_cast<Uint8*>(argb->pixels) + y * argb->pitch)[x], argb->format, &r, &g,
               &b);
    return {r, g, b};
  }

 private:
  SDL_Surface* argb = nullptr;
};

}  // namespace

TEST(DesignFitTest, AboutTheDesignsShapeIsStretchedAnythingElseKeepsItsShapeInTheMiddle) {
  struct Case {
    int w, h;
    bool letterboxed;
    float left, top, width, height;
  };
  const Case cases[] = {
      {540, 960, false, 0, 0, 540, 960},      // the design's shape at half size
      {1080, 1920, false, 0, 0, 1080, 1920},  // the design itself
      {540, 950, false, 0, 0, 540, 950},      // 1% off 9:16 (a frame took ten rows): stretched
      {540, 1000, true, 0, 20, 540, 960},     // 4% off: bars above and below
      {1920, 1080, true, 656, 0, 608, 1080},  // a landscape monitor: bars at the sides
      {800, 600, true, 231, 0, 338, 600},
      {1080, 2340, true, 0, 210, 1080, 1920},  // a phone of 19.5:9
  };
  const Size design(1080, 1920);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const DesignFit fit = fitDesign(c.w, c.h, design);
    EXPECT_EQ(fit.letterboxed, c.letterboxed);
    EXPECT_FLOAT_EQ(fit.left, c.left);
    EXPECT_FLOAT_EQ(fit.top, c.top);
    EXPECT_FLOAT_EQ(fit.width, c.width);
    EXPECT_FLOAT_EQ(fit.height, c.height);
    EXPECT_FLOAT_EQ(fit.scaleX, c.width / 1080);
    EXPECT_FLOAT_EQ(fit.scaleY, c.height / 1920);
    // A letterboxed design area is not distorted by more than the rounding of one pixel.
    if (c.letterboxed) {
      EXPECT_NEAR(fit.scaleX / fit.scaleY, 1, 1.0 / std::min(c.width, c.height));
    }
  }
  // A window shrunk to nothing (minimised) divides by nothing.
  const DesignFit none = fitDesign(0, 0, design);
  EXPECT_GT(none.scaleX, 0);
  EXPECT_GT(none.scaleY, 0);
}

TEST(DesignFitTest, APointOnABarReachesNothingAndAPointInsideLandsOnItsDesignPoint) {
  const Size design(1080, 1920);
  const DesignFit wide = fitDesign(1920, 1080, design);  // the design area: x 656 to 1264
  EXPECT_FALSE(outputToDesign(wide, design, 100, 540));
  EXPECT_FALSE(outputToDesign(wide, design, 1300, 540));
  const auto centre = outputToDesign(wide, design, 960, 540);
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->x, 540, 1);
  EXPECT_NEAR(centre->y, 960, 1);
  const auto topLeft = outputToDesign(wide, design, 656, 0);  // y goes up in design space
  ASSERT_TRUE(topLeft);
  EXPECT_NEAR(topLeft->x, 0, 0.01);
  EXPECT_NEAR(topLeft->y, 1920, 0.01);
  // A finger that slides onto a bar goes on at the nearest edge.
  const Vec2 edge = outputToDesignClamped(wide, design, 10, 1080);
  EXPECT_NEAR(edge.x, 0, 0.01);
  EXPECT_NEAR(edge.y, 0, 0.01);
  // Stretched, each side scales on its own.
  const DesignFit tall = fitDesign(540, 950, design);
  const auto middle = outputToDesign(tall, design, 270, 475);
  ASSERT_TRUE(middle);
  EXPECT_NEAR(middle->x, 540, 0.01);
  EXPECT_NEAR(middle->y, 960, 0.01);
}

TEST_F(SdlBackendTest, AWindowOfTheDesignsShapeIsFilledAndSaved) {
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 180, 320, false}));
  scene->addChild(LayerColor::create({0, 0, 255, 255}, {1080, 1920}));
  scene->addChild(LayerColor::create({255, 0, 0, 255}, {540, 960}));  // the bottom-left quarter
  const std::string png = assets.root + "/window.png";
  ASSERT_TRUE(window.saveScreenshot(png));
  const Picture shot(png);
  ASSERT_TRUE(shot.loaded());
  EXPECT_EQ(shot.width(), 180);
  EXPECT_EQ(shot.height(), 320);
  EXPECT_EQ(shot.at(45, 240), (Rgb{255, 0, 0}));  // bottom-left, as rows go down
  EXPECT_EQ(shot.at(135, 80), (Rgb{0, 0, 255}));
  EXPECT_EQ(shot.at(0, 0), (Rgb{0, 0, 255}));      // to the very corners
  EXPECT_EQ(shot.at(179, 319), (Rgb{0, 0, 255}));
}

TEST_F(SdlBackendTest, AWideWindowShowsTheDesignUndistortedBetweenDarkBars) {
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 400, 300, false}));  // the design area: x 115 to 284
  // Wider than the design area: what lies outside must not paint the bars.
  auto wide = LayerColor::create({0, 0, 255, 255}, {3240, 1920});
  wide->setPosition(-1080, 0);
  scene->addChild(wide);
  auto square = LayerColor::create({255, 0, 0, 255}, {540, 540});  // square in design units
  square->setPosition(270, 690);
  scene->addChild(square);
  const std::string png = assets.root + "/wide.png";
  ASSERT_TRUE(window.saveScreenshot(png));
  const Picture shot(png);
  ASSERT_TRUE(shot.loaded());
  EXPECT_EQ(shot.width(), 400);  // the output's pixels, bars and all
  EXPECT_EQ(shot.height(), 300);
  for (const auto& [x, y] : {std::pair(0, 0), std::pair(114, 150), std::pair(285, 150), std::pair(399, 299)}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const Rgb bar = shot.at(x, y);
    EXPECT_LT(bar.r + bar.g + bar.b, 3 * 48);  // dark
    EXPECT_EQ(bar, shot.at(0, 0));            // and plain
  }
  EXPECT_EQ(shot.at(116, 150), (Rgb{0, 0, 255}));
  EXPECT_EQ(shot.at(283, 150), (Rgb{0, 0, 255}));
  // The square stays square: as many red pixels across its middle row as down its middle column.
  int across = 0, down = 0;
  for (int x = 0; x < 400; ++x) across += shot.at(x, 150) == Rgb{255, 0, 0};
  for (int y = 0; y < 300; ++y) down += shot.at(200, y) == Rgb{255, 0, 0};
  EXPECT_GT(across, 70);
  EXPECT_NEAR(across, down, 1);
}

namespace {

void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

void pushKey(SDL_Keycode key, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.repeat = repeat ? 1 : 0;
  push(e);
}

void pushButton(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  push(e);
}

void pushMotion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  push(e);
}

void pushWheel(int x, int y, float notches, bool flipped = false) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = int(notches);
  e.wheel.preciseY = notches;
  e.wheel.mouseX = x;
  e.wheel.mouseY = y;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  push(e);
}

}  // namespace

// The pointer's touches in a letterboxed window, through SDL's own event queue.
TEST_F(SdlBackendTest, APressOnABarReachesNothingAndADragInsideLandsOnTheDesignPoints) {
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 400, 300, false}));  // the design area: x 115 to 284
  window.pumpEvents(nullptr);                                 // the window's own first events
  std::vector<std::pair<char, Vec2>> seen;
  auto listener = TouchListenerAllAtOnce::create();
  auto record = [&seen](char phase) {
    return [&seen, phase](const std::vector<Touch*>& t) { seen.emplace_back(phase, t[0]->getLocation()); };
  };
  listener->onTouchesBegan = record('b');
  listener->onTouchesMoved = record('m');
  listener->onTouchesEnded = record('e');
  scene->addTouchListener(listener);

  pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 150);  // on the left bar
  pushMotion(60, 160);
  pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 60, 160);
  ASSERT_TRUE(window.pumpEvents(nullptr));
  EXPECT_TRUE(seen.empty());

  pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 200, 150);
  pushMotion(10, 150);  // slides onto the bar: goes on at the edge
  pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 150);
  ASSERT_TRUE(window.pumpEvents(nullptr));
  ASSERT_EQ(seen.size(), 3u);
  const float perPixel = 1080.0f / 169;  // design units per output pixel
  EXPECT_EQ(seen[0].first, 'b');
  EXPECT_NEAR(seen[0].second.x, (200 - 115) * perPixel, 0.5);
  EXPECT_NEAR(seen[0].second.y, 960, 0.5);
  EXPECT_EQ(seen[1].first, 'm');
  EXPECT_NEAR(seen[1].second.x, 0, 0.01);
  EXPECT_EQ(seen[2].first, 'e');
  EXPECT_NEAR(seen[2].second.x, 0, 0.01);
  EXPECT_NEAR(seen[2].second.y, 960, 0.5);
}

TEST_F(SdlBackendTest, EscTheBackKeyAndTheMousesBackButtonAreTheGamesBackKey) {
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 180, 320, false}));
  window.pumpEvents(nullptr);
  int backs = 0;
  scene->setBackHandler([&backs] { ++backs; });
  pushKey(SDLK_ESCAPE);
  pushKey(SDLK_ESCAPE, true);  // held down: one press, not a stream of them
  pushKey(SDLK_AC_BACK);
  pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 90, 160);
  pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_X1, 90, 160);
  pushKey(SDLK_BACKSPACE);
  ASSERT_TRUE(window.pumpEvents(nullptr));
  EXPECT_EQ(backs, 3);
}

TEST_F(SdlBackendTest, TheWheelScrollsTheViewUnderThePointerByItsNotches) {
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 400, 300, false}));  // the design area: x 115 to 284
  window.pumpEvents(nullptr);
  auto list = ScrollView::create();
  list->setContentSize({1080, 1920});
  list->setInnerContainerSize({1080, 6000});
  list->jumpToTop();
  scene->addChild(list);
  const float top = list->getInnerContainerPosition().y;

  pushWheel(200, 150, -1.5f);  // a precise wheel, towards the player: the content moves up
  ASSERT_TRUE(window.pumpEvents(nullptr));
  EXPECT_NEAR(list->getInnerContainerPosition().y - top, 1.5f * ScrollView::wheelStep, 0.5);

  pushWheel(20, 150, -1);  // over a bar: nothing is there
  ASSERT_TRUE(window.pumpEvents(nullptr));
  EXPECT_NEAR(list->getInnerContainerPosition().y - top, 1.5f * ScrollView::wheelStep, 0.5);

  pushWheel(200, 150, 1, true);  // "natural" scrolling reports the other way round
  ASSERT_TRUE(window.pumpEvents(nullptr));
  EXPECT_NEAR(list->getInnerContainerPosition().y - top, 2.5f * ScrollView::wheelStep, 0.5);
}

TEST_F(SdlBackendTest, F11SwitchesFullScreenOnAndOffAndTheGameGoesOn) {
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 180, 320, false}));
  window.pumpEvents(nullptr);
  ASSERT_FALSE(window.isFullscreen());
  int frames = 0;
  scene->schedule([&frames](float) { ++frames; }, "count");
  pushKey(SDLK_F11);
  ASSERT_TRUE(window.pumpEvents(nullptr));
  EXPECT_TRUE(window.isFullscreen());
  Director::shared().update(1.0 / 60);
  window.renderFrame();
  pushKey(SDLK_F11);
  ASSERT_TRUE(window.pumpEvents(nullptr));
  EXPECT_FALSE(window.isFullscreen());
  Director::shared().update(1.0 / 60);
  EXPECT_TRUE(Director::shared().isAnimating());
  EXPECT_EQ(frames, 2);
}

TEST_F(SdlBackendTest, OnlyWebAddressesAreHandedToTheBrowser) {
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 100, 100, false}));
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "-h", "http//missing-colon"}) {
    SCOPED_TRACE(address);
    logLines.clear();
    EXPECT_FALSE(window.openUrl(address));
    EXPECT_TRUE(logged("only http and https addresses are opened"));
  }
  setCurrentBackend(&backend);  // the headless one writes addresses down instead
  EXPECT_FALSE(engine::openUrl("file:///etc/passwd"));
  EXPECT_TRUE(engine::openUrl("https://example.org/nibblebox"));
  EXPECT_EQ(backend.openedUrls, std::vector<std::string>{"https://example.org/nibblebox"});
}

TEST_F(SdlBackendTest, TheProgramFolderIsWhereTheExecutableIs) {
  // The default asset root is found beside the program, wherever it was started from.
  const std::string folder = SdlBackend::programFolder();
  EXPECT_EQ(folder, std::filesystem::canonical("/proc/self/exe").parent_path().string());
  EXPECT_NE(folder.back(), '/');
}

namespace {
void pushKeyWith(SDL_Keycode key, Uint16 modifiers) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = key;
  e.key.keysym.mod = modifiers;
  push(e);
}
}  // namespace

// SDL's keys and game pads, through its own event queue, as the game's keys.
TEST_F(SdlBackendTest, KeysAndAPadPluggedInWhileRunningBecomeTheGamesKeys) {
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 180, 320, false}));
  window.pumpEvents(nullptr);
  std::vector<std::string> keys;
  scene->setKeyHandler([&keys](Key key) {
    keys.push_back(keyName(key));
    return true;
  });
  for (SDL_Keycode key : {SDLK_UP, SDLK_w, SDLK_s, SDLK_a, SDLK_d, SDLK_RIGHT, SDLK_SPACE, SDLK_RETURN, SDLK_TAB})
    pushKey(key);
  pushKey(SDLK_LEFT, true);            // held: one press already counted
  pushKeyWith(SDLK_TAB, KMOD_LSHIFT);  // Shift+Tab goes back
  pushKeyWith(SDLK_a, KMOD_LCTRL);     // a shortcut, not a move
  pushKey(SDLK_PAGEUP);
  pushKey(SDLK_PAGEDOWN);
  pushKey(SDLK_x);
  ASSERT_TRUE(window.pumpEvents(nullptr));
  EXPECT_EQ(keys, (std::vector<std::string>{"up", "up", "down", "left", "right", "right", "confirm", "confirm", "next",
                                            "previous", "page up", "page down"}));

  // A pad plugged in while the game runs: SDL's virtual one, seen as a game controller. The dummy
  // driver's window never has the focus, and SDL drops a pad's events for an unfocused window.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  keys.clear();
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  ASSERT_TRUE(window.pumpEvents(nullptr));
  ASSERT_EQ(window.padCount(), 1u);
  EXPECT_TRUE(logged("connected (1 in all)"));
  SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
  ASSERT_NE(stick, nullptr);
  auto tapButton = [&](SDL_GameControllerButton button) {
    SDL_JoystickSetVirtualButton(stick, button, 1);
    SDL_JoystickUpdate();
    SDL_JoystickSetVirtualButton(stick, button, 0);
    SDL_JoystickUpdate();
  };
  tapButton(SDL_CONTROLLER_BUTTON_A);
  tapButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  tapButton(SDL_CONTROLLER_BUTTON_START);
  tapButton(SDL_CONTROLLER_BUTTON_B);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -32767);  // pushed up
  SDL_JoystickUpdate();
  ASSERT_TRUE(window.pumpEvents(nullptr));
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -30000);  // still up: no second press
  SDL_JoystickUpdate();
  ASSERT_TRUE(window.pumpEvents(nullptr));
  EXPECT_EQ(keys, (std::vector<std::string>{"confirm", "left", "pause", "back", "up"}));

  SDL_JoystickDetachVirtual(device);
  ASSERT_TRUE(window.pumpEvents(nullptr));
  EXPECT_EQ(window.padCount(), 0u) << "pulled out while running";
  EXPECT_TRUE(logged("disconnected (0 left)"));
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, nullptr);
}

// With a pad plugged in the loop cannot sleep on the window's events; it still sleeps until
// its time when nothing happens, and a press on the pad, a key or work handed over from another
// thread still ends the wait.
TEST_F(SdlBackendTest, WithAPadPluggedInAWaitLastsItsTimeAndInputStillEndsIt) {
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 216, 384, false}));
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  ASSERT_TRUE(window.pumpEvents(nullptr));
  ASSERT_EQ(window.padCount(), 1u);
  SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
  ASSERT_NE(stick, nullptr);

  // A pad just plugged in reports where its sticks are over the first pumps.
  for (int i = 0; i < 10; ++i) {
    window.waitUntil(window.now() + 0.02);
    ASSERT_TRUE(window.pumpEvents(nullptr));
  }

  double start = window.now();
  window.waitUntil(start + 0.05);
  EXPECT_GE(window.now(), start + 0.049) << "nothing happened: the wait lasts until its time";

  const auto endsEarly = [&](const char* what, const std::function<void()>& act) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(window.pumpEvents(nullptr));
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      act();
    });
    const double from = window.now();
    window.waitUntil(from + 10);
    const double waited = window.now() - from;
    other.join();
    EXPECT_LT(waited, 5.0) << "woken by it, not by the end of the wait";
  };
  endsEarly("a button on the pad", [&] { SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1); });
  endsEarly("a key", [] {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_RIGHT;
    SDL_PushEvent(&key);
  });
  endsEarly("work from another thread", [] { MainThreadQueue::shared().post([] {}); });

  SDL_JoystickDetachVirtual(device);
  ASSERT_TRUE(window.pumpEvents(nullptr));
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, nullptr);
}

