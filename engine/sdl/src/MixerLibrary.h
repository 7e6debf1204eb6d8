#pragma once
// SDL_mixer, reached through the dynamic loader instead of being linked to the program. With
// its decoders and its MIDI synthesiser it brings some forty libraries that are loaded,
// relocated and started before the program's first line runs otherwise: about 8 ms of the
// start, and nothing of it is needed to show the first frame. The sound loads it on a thread
// of its own while the window opens and the splash is drawn.

#include <SDL_mixer.h>

#include <string>

namespace engine {

// The mixer's functions the game uses, with the declared types of SDL_mixer.h.
struct MixerLibrary {
  decltype(&Mix_Init) init;
  decltype(&Mix_Quit) quit;
  decltype(&Mix_OpenAudio) openAudio;
  decltype(&Mix_CloseAudio) closeAudio;
  decltype(&Mix_AllocateChannels) allocateChannels;
  decltype(&Mix_QuerySpec) querySpec;
  decltype(&Mix_SetPostMix) setPostMix;
  decltype(&Mix_LoadMUS) loadMusic;
  decltype(&Mix_FreeMusic) freeMusic;
  decltype(&Mix_PlayMusic) playMusic;
  decltype(&Mix_PauseMusic) pauseMusic;
  decltype(&Mix_ResumeMusic) resumeMusic;
  decltype(&Mix_HaltMusic) haltMusic;
  decltype(&Mix_PlayingMusic) playingMusic;
  decltype(&Mix_PausedMusic) pausedMusic;
  decltype(&Mix_LoadWAV) loadWav;
  decltype(&Mix_QuickLoad_RAW) quickLoadRaw;
  decltype(&Mix_FreeChunk) freeChunk;
  decltype(&Mix_PlayChannel) playChannel;
  decltype(&Mix_HaltChannel) haltChannel;
  decltype(&Mix_Volume) volume;
  decltype(&Mix_SetPanning) setPanning;
};

// The library by its name, "libSDL2_mixer-2.0.so.0" (a test may name another; empty: that
// one). Loaded once for the process and kept; any thread. Null, with `error` saying why, when
// it is not installed, is of another major version, or lacks one of the functions.
const MixerLibrary* loadMixerLibrary(std::string& error, const std::string& name = "");

}  // namespace engine
