#pragma once
// SDL_mixer behind the engine's audio interface. When the device cannot be opened every call
// falls through to the silent player, so the game runs on without sound.

#include <map>
#include <string>

#include "engine/Audio.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace engine {

class SdlAudio : public SilentAudio {
 public:
  SdlAudio();
  ~SdlAudio() override;
  bool isSilent() const { return !opened; }

  bool preloadMusic(const std::string& path) override;
  void playMusic(const std::string& path, bool loop) override;
  void pauseMusic() override;
  void resumeMusic() override;
  void stopMusic(bool release = false) override;
  bool isMusicPlaying() const override;
  bool hasMusic() const override;
  bool preloadEffect(const std::string& path) override;
  int playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override;
  void stopAllEffects() override;

 private:
  Mix_Chunk* chunk(const std::string& path, float pitch);
  bool opened = false;
  int frequency = 44100;
  unsigned short format = 0;
  int channels = 2;
  Mix_Music* music = nullptr;
  std::string loadedMusic;
  std::map<std::pair<std::string, int>, Mix_Chunk*> chunks;  // by file and pitch in thousandths
};

}  // namespace engine
