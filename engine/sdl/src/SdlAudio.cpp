#include "SdlAudio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/MainThreadQueue.h"
#include "MixerLibrary.h"

namespace engine {

namespace {
// ALSA writes several lines of its own to stderr when there is no sound card; the game says
// so in one line of its own instead. SDL loads ALSA itself, so reach it the same way.
void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaMessages() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;  // no ALSA here; nothing to silence (the handle stays open while SDL uses it)
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set) set(ignoreAlsaMessage);
}
}  // namespace

// A device that plays in real time takes samples at its rate, give or take what its buffer holds
// (a fraction of a second); a mixer this far ahead of the clock is feeding one that throws them
// away.
constexpr double runawaySeconds = 2.0;

SdlAudio::SdlAudio() = default;

SdlAudio::~SdlAudio() {
  if (loading.valid()) loading.wait();  // the loader's thread ends before the player goes
  if (opened) closeDevice();
  freeSounds();
  if (opened) mix->quit();
}

void SdlAudio::startLoading() {
  if (loading.valid() || settled) return;
  loading = std::async(std::launch::async, [] {
    std::string error;
    const MixerLibrary* library = loadMixerLibrary(error);
    return std::make_pair(library, error);
  });
}

bool SdlAudio::mixing(bool wait) {
  if (settled) return opened;
  if (wait) startLoading();
  if (!loading.valid()) return false;
  if (!wait && loading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  settled = true;
  const auto [library, error] = loading.get();
  if (!library) {
    log("audio: the sound library cannot be loaded (%s); the game runs silently", error.c_str());
    return false;
  }
  mix = library;
  silenceAlsaMessages();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log("audio: no sound device (%s); the game runs silently", SDL_GetError());
    return false;
  }
  if (!openDevice()) {
    log("audio: cannot open the sound device (%s); the game runs silently", Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  mix->init(MIX_INIT_MP3);
  opened = true;
  // What the game did with its music meanwhile is where the mixer starts from.
  const std::string path = started ? musicPath : wantedMusic;
  wantedMusic.clear();
  if (!path.empty() && preloadMusic(path) && started) {
    mix->playMusic(music, musicLoops ? -1 : 1);
    if (paused) mix->pauseMusic();
  }
  return true;
}

bool SdlAudio::openDevice() {
  if (mix->openAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) return false;
  mix->allocateChannels(16);
  mix->querySpec(&frequency, &format, &channels);
  bytesPerFrame = std::max(1, int(SDL_AUDIO_BITSIZE(format)) / 8 * channels);
  anchorTicks = 0;
  framesSinceAnchor = 0;
  runaway = false;
  mix->setPostMix(countMixed, this);
  return true;
}

void SdlAudio::closeDevice() {
  mix->haltChannel(-1);
  mix->haltMusic();
  mix->setPostMix(nullptr, nullptr);
  mix->closeAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::freeSounds() {
  if (!mix) return;
  for (auto& [key, c] : chunks) mix->freeChunk(c);
  chunks.clear();
  if (music) mix->freeMusic(music);
  music = nullptr;
  loadedMusic.clear();
}

std::string SdlAudio::driver() const {
  if (!opened) return "";
  const char* name = SDL_GetCurrentAudioDriver();
  return name ? name : "";
}

void SdlAudio::countMixed(void* self, Uint8*, int bytes) {
  auto& audio = *static_cast<SdlAudio*>(self);
  if (audio.runaway.load(std::memory_order_relaxed)) return;
  const Uint64 now = SDL_GetPerformanceCounter();
  if (audio.anchorTicks == 0) audio.anchorTicks = now;
  audio.framesSinceAnchor += Uint64(bytes / audio.bytesPerFrame);
  const double played = double(now - audio.anchorTicks) / double(SDL_GetPerformanceFrequency());
  const double mixed = double(audio.framesSinceAnchor) / double(audio.frequency);
  if (mixed <= played) {
    // Behind the clock (the thread was held up, the machine slept): what the device missed is
    // not owed to it, so counting starts again from here.
    audio.anchorTicks = now;
    audio.framesSinceAnchor = 0;
    return;
  }
  if (mixed - played < runawaySeconds) return;
  audio.aheadSeconds = mixed - played;
  audio.runaway = true;
  // The main thread may be asleep with nothing to draw: it reopens the mixer as it wakes.
  MainThreadQueue::shared().wake();
}

void SdlAudio::keepTime() {
  mixing(false);
  if (!opened || reopened || !runaway.load()) return;
  const char* was = SDL_GetCurrentAudioDriver();
  const std::string device = was ? was : "?";
  const bool musicOn = music && mix->playingMusic();
  const bool musicPaused = musicOn && mix->pausedMusic();
  const int oldFrequency = frequency, oldChannels = channels;
  const unsigned short oldFormat = format;
  closeDevice();
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  const bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && openDevice();
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  reopened = true;
  if (!ok) {
    log("audio: the %s sound device takes samples faster than it plays them, and the dummy driver does not open "
        "(%s); the game runs silently",
        device.c_str(), SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    freeSounds();
    mix->quit();
    opened = false;  // the silent player's state is the game's own, kept all along
    return;
  }
  log("audio: the %s sound device takes samples faster than it plays them (%.1f s ahead of the clock); mixing on "
      "the dummy driver, which keeps time",
      device.c_str(), aheadSeconds);
  // Sounds are held in the device's format: another format needs them loaded again.
  if (frequency != oldFrequency || format != oldFormat || channels != oldChannels) {
    const std::string path = loadedMusic;
    freeSounds();
    if (!path.empty()) preloadMusic(path);
  }
  // Whatever the device threw away was never heard: the music starts again from its beginning.
  if (musicOn && music) {
    mix->playMusic(music, musicLoops ? -1 : 1);
    if (musicPaused) mix->pauseMusic();
  }
}

bool SdlAudio::preloadMusic(const std::string& path) {
  if (!mixing(false)) {
    if (!settled) wantedMusic = path;  // loaded when the mixer comes
    return SilentAudio::preloadMusic(path);
  }
  if (music && loadedMusic == path) return true;
  Mix_Music* loaded = mix->loadMusic(FileUtils::assetPath(path).c_str());
  if (!loaded) {
    log("audio: %s: cannot load music: %s", path.c_str(), Mix_GetError());
    return false;
  }
  if (music) {
    mix->haltMusic();
    mix->freeMusic(music);
  }
  music = loaded;
  loadedMusic = path;
  return true;
}

void SdlAudio::playMusic(const std::string& path, bool loop) {
  // Music to be heard has the mixer loaded if nothing did yet; until it is there the music is
  // kept as the silent player keeps it, and started as the device opens.
  startLoading();
  if (!mixing(false)) return SilentAudio::playMusic(path, loop);
  if (!preloadMusic(path)) return;
  SilentAudio::playMusic(path, loop);
  mix->playMusic(music, loop ? -1 : 1);
}

void SdlAudio::pauseMusic() {
  SilentAudio::pauseMusic();
  if (opened) mix->pauseMusic();
}

void SdlAudio::resumeMusic() {
  SilentAudio::resumeMusic();
  if (opened) mix->resumeMusic();
}

void SdlAudio::stopMusic(bool release) {
  SilentAudio::stopMusic(release);
  if (release) wantedMusic.clear();
  if (!opened) return;
  mix->haltMusic();
  if (release && music) {
    mix->freeMusic(music);
    music = nullptr;
    loadedMusic.clear();
  }
}

// Mix_PlayingMusic stays 1 while paused.
bool SdlAudio::isMusicPlaying() const {
  if (!opened) return SilentAudio::isMusicPlaying();
  return mix->playingMusic() && !mix->pausedMusic();
}

bool SdlAudio::hasMusic() const {
  if (!opened) return SilentAudio::hasMusic();
  return mix->playingMusic() != 0;
}

Mix_Chunk* SdlAudio::chunk(const std::string& path, float pitch) {
  const int milli = int(std::lround(std::clamp(pitch, 0.25f, 4.0f) * 1000));
  auto key = std::make_pair(path, milli);
  if (auto it = chunks.find(key); it != chunks.end()) return it->second;
  Mix_Chunk* base = nullptr;
  if (auto it = chunks.find({path, 1000}); it != chunks.end()) {
    base = it->second;
  } else {
    base = mix->loadWav(FileUtils::assetPath(path).c_str());
    if (!base) {
      log("audio: %s: cannot load sound: %s", path.c_str(), Mix_GetError());
      return nullptr;
    }
    chunks[{path, 1000}] = base;
  }
  if (milli == 1000) return base;
  // Another pitch: the same samples played as if recorded at a rate `pitch` times higher.
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, format, Uint8(channels), int(frequency * milli / 1000), format, Uint8(channels),
                        frequency) < 0)
    return base;
  cvt.len = int(base->alen);
  cvt.buf = static_cast<Uint8*>(SDL_malloc(std::size_t(cvt.len) * std::size_t(std::max(1, cvt.len_mult))));
  if (!cvt.buf) return base;
  std::memcpy(cvt.buf, base->abuf, base->alen);
  if (SDL_ConvertAudio(&cvt) != 0) {
    SDL_free(cvt.buf);
    return base;
  }
  Mix_Chunk* shifted = mix->quickLoadRaw(cvt.buf, Uint32(cvt.len_cvt));
  if (!shifted) {
    SDL_free(cvt.buf);
    return base;
  }
  shifted->allocated = 1;  // Mix_FreeChunk frees the converted samples
  chunks[key] = shifted;
  return shifted;
}

// An effect is heard the moment it is played: it waits for the mixer if that is still loading.
bool SdlAudio::preloadEffect(const std::string& path) {
  if (!mixing(true)) return SilentAudio::preloadEffect(path);
  return chunk(path, 1.0f) != nullptr;
}

int SdlAudio::playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) {
  if (!mixing(true)) return SilentAudio::playEffect(path, loop, pitch, pan, gain);
  Mix_Chunk* c = chunk(path, pitch);
  if (!c) return -1;
  const int channel = mix->playChannel(-1, c, loop ? -1 : 0);
  if (channel < 0) return -1;  // every channel busy: this one is dropped
  mix->volume(channel, int(std::lround(std::clamp(gain, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
  pan = std::clamp(pan, -1.0f, 1.0f);
  const Uint8 left = Uint8(pan <= 0 ? 255 : std::lround(255 * (1 - pan)));
  const Uint8 right = Uint8(pan >= 0 ? 255 : std::lround(255 * (1 + pan)));
  mix->setPanning(channel, left, right);
  return channel;
}

void SdlAudio::stopAllEffects() {
  if (opened) mix->haltChannel(-1);
}

}  // namespace engine
