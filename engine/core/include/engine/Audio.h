#pragma once
// The audio player the game talks to: background music (one track, looping or not, with
// pause and resume) and short effects (pitch, pan, gain). The back end installs the real
// player; until then, and when no sound device can be opened, a silent player keeps the
// music state so callers see consistent answers, and plays nothing.
// No SDL here: the progress store's sound helpers use this from the board-model library.

#include <string>

namespace engine {

class Audio {
 public:
  virtual ~Audio() = default;

  // The installed player, or the silent one.
  static Audio& shared();
  // Installs a player (not owned; must outlive its use); null restores the silent one.
  static void install(Audio* player);

  virtual bool preloadMusic(const std::string& path) = 0;
  virtual void playMusic(const std::string& path, bool loop) = 0;
  virtual void pauseMusic() = 0;
  virtual void resumeMusic() = 0;
  // Stops the music; the loaded music data stays unless release is true.
  virtual void stopMusic(bool release = false) = 0;
  // Playing and not paused.
  virtual bool isMusicPlaying() const = 0;
  // A track is started and not stopped (it may be paused).
  virtual bool hasMusic() const = 0;

  virtual bool preloadEffect(const std::string& path) = 0;
  // pitch 1.0 = as recorded, pan -1 left .. 1 right, gain 0..1. Returns an effect id, or -1.
  virtual int playEffect(const std::string& path, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                         float gain = 1.0f) = 0;
  virtual void stopAllEffects() = 0;
};

// Plays nothing and keeps the state of the music as if it played.
class SilentAudio : public Audio {
 public:
  bool preloadMusic(const std::string&) override { return true; }
  void playMusic(const std::string& path, bool loop) override;
  void pauseMusic() override;
  void resumeMusic() override;
  void stopMusic(bool release = false) override;
  bool isMusicPlaying() const override { return started && !paused; }
  bool hasMusic() const override { return started; }
  bool preloadEffect(const std::string&) override { return true; }
  int playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) override;
  void stopAllEffects() override {}

 protected:
  std::string musicPath;
  bool musicLoops = false;
  bool started = false;
  bool paused = false;
  int nextEffectId = 1;
};

}  // namespace engine
