// The CPU time of the sound thread while the game's music loops and a tap sounds twice a
// second, for sound_thread.sh: the same measure on a device that takes samples as fast as they
// come and on one that plays them in real time shows whether the mixer keeps time.
//   sound_thread SECONDS
// Prints one line: the driver the mixer ended on, the sound thread's CPU over SECONDS
// (measured after two seconds of warming up) and whether the music still plays.

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Audio.h"
#include "engine/FileUtils.h"
#include "engine/SdlBackend.h"

namespace {

// CPU seconds used so far by this process's threads whose name starts with `prefix`.
double threadSeconds(const std::string& prefix) {
  const double hz = double(sysconf(_SC_CLK_TCK));
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) != 0) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // Fields after the name in parentheses: state is the 3rd, utime the 14th, stime the 15th.
    std::size_t at = line.rfind(')');
    if (at == std::string::npos) continue;
    std::string field;
    long long user = 0, system = 0;
    int index = 2;
    for (std::size_t i = at + 2; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == ' ') {
        ++index;
        if (index == 14) user = std::atoll(field.c_str());
        if (index == 15) system = std::atoll(field.c_str());
        field.clear();
      } else {
        field += line[i];
      }
    }
    total += double(user + system) / hz;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::atof(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: sound_thread SECONDS\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  engine::FileUtils::setAssetRoot(engine::SdlBackend::programFolder() + "/Resources");
  engine::SdlBackend backend;
  engine::Audio& audio = backend.audio();
  audio.playMusic("Sounds/BackgroundMusic.mp3", true);
  if (!audio.isMusicPlaying()) return 1;
  // The game's loop at rest wakes at least twice a second; here as often as a frame.
  auto pumpFor = [&](double span) {
    const Uint64 end = SDL_GetTicks64() + Uint64(span * 1000);
    Uint64 nextTap = 0;
    while (SDL_GetTicks64() < end) {
      backend.pumpEvents(nullptr);
      if (SDL_GetTicks64() >= nextTap) {
        audio.playEffect("Sounds/Tap.wav", false, 1.0f, 0.0f, 1.0f);
        nextTap = SDL_GetTicks64() + 500;
      }
      SDL_Delay(16);
    }
  };
  pumpFor(2);
  const double before = threadSeconds("SDLAudio");
  pumpFor(seconds);
  const double used = threadSeconds("SDLAudio") - before;
  const char* driver = SDL_GetCurrentAudioDriver();
  std::printf("driver=%s sound_thread_ms=%.0f share=%.2f%% music=%s\n", driver ? driver : "none", used * 1000,
              used * 100 / seconds, audio.isMusicPlaying() ? "playing" : "stopped");
  return 0;
}
