// The game at rest in a real window with an event stream open, for idle-cpu.sh: the first
// level's board, and a stream to a server that stays silent. Each line the server sends
// carries its send time (microseconds on the realtime clock); the program prints how long the
// line took to reach its callback, which shows that bytes wake a resting loop.
//   idle_stream STREAM-URL DATA-DIR SECONDS
// Not part of the game: the game has no online screen yet.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AppDelegate.h"
#include "engine/FileUtils.h"
#include "engine/Http.h"
#include "engine/Loop.h"
#include "engine/SdlBackend.h"

namespace {

long long nowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: idle_stream STREAM-URL DATA-DIR SECONDS\n");
    return 2;
  }
  engine::FileUtils::setAssetRoot(engine::SdlBackend::programFolder() + "/Resources");
  engine::FileUtils::setWritableDirectory(argv[2]);
  engine::SdlBackend backend;
  engine::WindowOptions window;
  window.width = 540;
  window.height = 960;
  if (!backend.open(window)) return 1;

  engine::HttpStreamRequest request;
  request.url = argv[1];
  request.headers = {{"Accept", "text/event-stream"}};
  request.idleSeconds = 3600;
  engine::HttpHandle stream = engine::HttpClient::shared().openStream(
      request, {[](const engine::HttpResponse& r) { std::printf("stream open: %ld\n", r.status); },
                [](const std::string& line) {
                  if (line.rfind("data: ", 0) != 0) return;
                  const long long sent = std::atoll(line.c_str() + 6);
                  std::printf("line reached the game after %.1f ms\n", double(nowMicroseconds() - sent) / 1000);
                  std::fflush(stdout);
                },
                [](const engine::HttpResponse& r) { std::printf("stream ended: %s\n", r.error.c_str()); }});

  AppDelegate game(1);
  engine::LoopOptions loop;
  loop.maxSeconds = std::atof(argv[3]);
  return engine::runApplication(backend, game, loop);
}
