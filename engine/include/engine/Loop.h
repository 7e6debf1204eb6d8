#pragma once
// The frame loop shared by every back end: start the application, then frame after frame
// pump input, update, draw when something changed, and sleep until the next frame (or, when
// nothing runs, until input arrives).

#include <functional>
#include <string>

namespace engine {

class Application;
class Backend;

struct LoopOptions {
  long maxFrames = -1;       // quit after this many frames (-1 = no limit)
  double maxSeconds = -1;    // quit after this much game time
  std::string screenshot;    // save the last frame here on quit
  // Called after each frame's work (input, update, drawing, showing), with its seconds on the
  // back end's clock and whether it drew; benchmarks time frames with it.
  std::function<void(double seconds, bool drew)> onFrame;
};

// Returns the process exit code.
int runApplication(Backend& backend, Application& app, const LoopOptions& options);

}  // namespace engine
