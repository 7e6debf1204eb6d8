// The game at rest on its main menu in a real window, with or without a game pad plugged in
// (SDL's virtual one, which SDL treats as any pad), for pad_idle.sh: prints the CPU time the
// whole process used over 10 seconds after 6 seconds of settling.
//   idle_pad DATA-DIR [pad]

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "AppDelegate.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/SdlBackend.h"

namespace {

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: idle_pad DATA-DIR [pad]\n");
    return 2;
  }
  const bool pad = argc == 3 && std::string(argv[2]) == "pad";
  engine::setLogSink([](const std::string&) {});
  engine::FileUtils::setAssetRoot(engine::SdlBackend::programFolder() + "/Resources");
  engine::FileUtils::setWritableDirectory(argv[1]);
  engine::SdlBackend backend;
  engine::WindowOptions window;
  window.width = 540;
  window.height = 960;
  if (!backend.open(window)) return 1;
  if (pad && SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0) < 0) {
    std::fprintf(stderr, "idle_pad: no virtual pad: %s\n", SDL_GetError());
    return 1;
  }
  // Measured from a thread of its own that sleeps meanwhile, so it adds nothing to the figure.
  std::thread watch([pad] {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const double start = processSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double used = processSeconds() - start;
    std::printf("%s: %.0f ms of CPU time over 10 s, %.2f%% of one core\n", pad ? "a pad plugged in" : "no pad",
                used * 1000, used * 10);
    std::fflush(stdout);
  });
  StartOptions start;
  start.screen = "main-menu";
  start.alerts = false;
  AppDelegate game(start);
  engine::LoopOptions loop;
  loop.maxSeconds = 17;
  const int code = engine::runApplication(backend, game, loop);
  watch.join();
  return code;
}
