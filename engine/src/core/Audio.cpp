/*
 * Gives out one audio player for the whole program: the installed one, or else a silent one that
 * plays nothing and only keeps the music state.
 */
#include "engine/Audio.h"

namespace engine {

namespace {
SilentAudio& silent() {
  static SilentAudio player;
  return player;
}
Audio* installed = nullptr;
}  // namespace

Audio& Audio::shared() { return installed ? *installed : silent(); }
// Keeps the bare pointer, so the player must outlive its use; null brings the silent one back.
void Audio::install(Audio* player) { installed = player; }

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
int SilentAudio::playEffect(const std::string&, bool, float, float, float) { return nextEffectId++; }

}  // namespace engine
