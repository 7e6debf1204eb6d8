#pragma once
// What the desktop program (or a test) tells the game: it has started, it goes to the
// background (window minimised or focus lost), it comes back.

namespace engine {

class Application {
 public:
  virtual ~Application() = default;
  // Returns false when the game cannot start.
  virtual bool applicationDidFinishLaunching() = 0;
  // By default the frame loop stops and the music pauses in the background, and both go on
  // again in the foreground.
  virtual void applicationDidEnterBackground();
  virtual void applicationWillEnterForeground();
};

}  // namespace engine
