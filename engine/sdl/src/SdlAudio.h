#pragma once
// SDL_mixer behind the engine's audio interface. When the library cannot be loaded or the device
// cannot be opened every call falls through to the silent player, so the game runs on without
// sound.
//
// The library is not linked to the program (MixerLibrary.h): it is loaded on a thread of its
// own once the back end has shown its first frame (or music is played), and the device opens on
// the main thread once it is there, as the back end reads input. Music asked for before then is
// kept as the silent player keeps it and starts as the device opens; an effect starts the
// loading if need be and waits for the mixer.
//
// The mixer is fed at the device's pace: a device that takes samples faster than it can play
// them (ALSA's null device, a null sink, some virtual or remote devices) would have the sound
// thread mix and decode the music as fast as the processor goes. The mixer counts what it
// mixes against the clock; once it is far ahead the device is closed and the mixer reopened on
// SDL's dummy driver, which keeps time by itself, with the music carried over.

#include <SDL_stdinc.h>

#include <atomic>
#include <future>
#include <map>
#include <string>
#include <utility>

#include "engine/Audio.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace engine {

struct MixerLibrary;

class SdlAudio : public SilentAudio {
 public:
  SdlAudio();
  ~SdlAudio() override;
  bool isSilent() const { return !opened; }
  // Starts loading the mixer on a thread of its own, once; any later call does nothing.
  void startLoading();
  // The SDL audio driver the mixer plays on; empty when silent.
  std::string driver() const;

  // Main thread, often (the back end calls it as it reads input): reopens the mixer on the
  // dummy driver once the device has been found to take samples faster than it plays them.
  void keepTime();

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
  // Whether the mixer plays: opens the device once the library is loaded, waiting for it
  // when `wait`; false while it loads (without `wait`) and for good once it failed.
  bool mixing(bool wait);
  bool openDevice();
  void closeDevice();
  void freeSounds();
  Mix_Chunk* chunk(const std::string& path, float pitch);
  // The mixer's post-mix hook, on the sound thread: counts what was mixed against the clock.
  static void countMixed(void* self, Uint8* stream, int bytes);

  std::future<std::pair<const MixerLibrary*, std::string>> loading;  // the library, or why not
  bool settled = false;  // the loading's outcome was taken: opened, or silent for good
  const MixerLibrary* mix = nullptr;  // set once loaded
  std::string wantedMusic;  // preloaded before the mixer came
  bool opened = false;
  int frequency = 44100;
  unsigned short format = 0;
  int channels = 2;
  Mix_Music* music = nullptr;
  std::string loadedMusic;
  std::map<std::pair<std::string, int>, Mix_Chunk*> chunks;  // by file and pitch in thousandths

  // Sound thread only while the device is open; reset while it is closed.
  int bytesPerFrame = 4;
  Uint64 anchorTicks = 0;  // performance counter at the anchor; 0 before the first mix
  Uint64 framesSinceAnchor = 0;
  double aheadSeconds = 0;  // how far ahead of the clock the mixer was when it was caught
  std::atomic<bool> runaway{false};
  bool reopened = false;  // main thread: the dummy driver is in use in place of the device
};

}  // namespace engine
