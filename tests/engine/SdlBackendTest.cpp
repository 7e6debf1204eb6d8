// The SDL back end on SDL's dummy video and audio drivers: a real window object, renderer
// and mixer, with nothing on screen and no sound card.

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "EngineFixture.h"
#include "TestAssets.h"
#include "engine/SdlBackend.h"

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

TEST_F(SdlBackendTest, TheWindowDrawsTheSceneStretchedAndSavesIt) {
  SdlBackend window;
  ASSERT_TRUE(window.open({"Nibblebox", 200, 200, false}));  // square: x and y stretch apart
  scene->addChild(LayerColor::create({0, 0, 255, 255}, {1080, 1920}));
  auto red = LayerColor::create({255, 0, 0, 255}, {540, 960});  // the bottom-left quarter
  scene->addChild(red);
  const std::string png = assets.root + "/window.png";
  ASSERT_TRUE(window.saveScreenshot(png));
  SDL_Surface* shot = IMG_Load(png.c_str());
  ASSERT_NE(shot, nullptr);
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(shot, SDL_PIXELFORMAT_ARGB8888, 0);
  auto at = [&](int x, int y) {
    Uint8 r, g, b;
    SDL_GetRGB(reinterpret_cast<Uint32*>(static_cast<Uint8*>(argb->pixels) + y * argb->pitch)[x], argb->format, &r, &g, &b);
    return std::make_tuple(int(r), int(g), int(b));
  };
  EXPECT_EQ(argb->w, 200);
  EXPECT_EQ(at(50, 150), std::make_tuple(255, 0, 0));  // bottom-left, as rows go down
  EXPECT_EQ(at(150, 50), std::make_tuple(0, 0, 255));
  EXPECT_EQ(at(150, 150), std::make_tuple(0, 0, 255));
  SDL_FreeSurface(argb);
  SDL_FreeSurface(shot);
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
