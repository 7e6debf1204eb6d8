#pragma once
// The frame loop shared by every back end: start the application, then frame after frame
// pump input, update, draw when something changed, and sleep until the next frame (or, when
// nothing runs, until input arrives).

#include <string>

namespace engine {

class Application;
class Backend;

struct LoopOptions {
  long maxFrames = -1;       // quit after this many frames (-1 = no limit)
  double maxSeconds = -1;    // quit after this much game time
  std::string screenshot;    // save the last frame here on quit
};

// Returns the process exit code.
int runApplication(Backend& backend, Application& app, const LoopOptions& options);

}  // namespace engine
