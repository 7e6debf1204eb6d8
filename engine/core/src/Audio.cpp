/*
 * Routes audio calls to the player installed in the current context, or, while none is installed,
 * to a silent one that makes no sound but still records the track, its loop flag and its started
 * and paused state.
 */
#include "engine/Audio.h"

#include "engine/Context.h"

namespace engine {

Audio& Audio::shared() {
  Context& context = Context::current();
  Audio* installed = context.installedAudio();
  return installed ? *installed : context.silentAudio();
}
void Audio::install(Audio* player) { Context::current().installedAudio() = player; }

void SilentAudio::playMusic(const std::string& path, bool loop) {
  musicPath = path;
  musicLoops = loop;
  started = true;
  paused = false;
}
void SilentAudio::pauseMusic() {
  if (started) paused = true;
}
void SilentAudio::resumeMusic() {
  if (started) paused = false;
}
void SilentAudio::stopMusic(bool release) {
  started = false;
  paused = false;
  if (release) musicPath.clear();
}
// The arguments are ignored, yet each call returns a new id.
int SilentAudio::playEffect(const std::string&, bool, float, float, float) { return nextEffectId++; }

}  // namespace engine
