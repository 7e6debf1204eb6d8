/*
 * Stops the director and the music when the application leaves the foreground, and starts both
 * again on return.
 */
#include "engine/Application.h"

#include "engine/Audio.h"
#include "engine/Director.h"

namespace engine {

void Application::applicationDidEnterBackground() {
  Director::shared().stopAnimation();
  Audio::shared().pauseMusic();
}

void Application::applicationWillEnterForeground() {
  Director::shared().startAnimation();
  Audio::shared().resumeMusic();
}

}  // namespace engine
