/*
 * Builds a table of SDL_mixer entry points at run time. The public function settles which library
 * name to use and hands load to loadOnce; load opens the library, checks its major version, then
 * looks up each symbol. A caller gets a table with no gaps or a null pointer with the reason in
 * error.
 */
#include "MixerLibrary.h"

#include <memory>

#include "engine/SharedLibrary.h"

namespace engine {

namespace {
constexpr const char* kMixerName = "libSDL2_mixer-2.0.so.0";

std::unique_ptr<MixerLibrary> load(const std::string& name, std::string& error) {
  SharedLibrary library;
  if (!library.open(name, error)) return nullptr;
  using Version = const SDL_version* (*)();
  Version linked = nullptr;
  library.need("Mix_Linked_Version", linked);
  // The pointer types come from the header this was built with, so another major version could
  // disagree with them. Built with major 2, a library reporting 3 is refused, while a different
  // minor passes. The null test must come first, since linked is called next.
  if (!linked || linked()->major != SDL_MIXER_MAJOR_VERSION) {
    error = name + " is not SDL_mixer " + std::to_string(SDL_MIXER_MAJOR_VERSION);
    library.close();
    return nullptr;
  }
  auto m = std::make_unique<MixerLibrary>();
  library.need("Mix_Init", m->init);
  library.need("Mix_Quit", m->quit);
  library.need("Mix_OpenAudio", m->openAudio);
  library.need("Mix_CloseAudio", m->closeAudio);
  library.need("Mix_AllocateChannels", m->allocateChannels);
  library.need("Mix_QuerySpec", m->querySpec);
  library.need("Mix_SetPostMix", m->setPostMix);
  library.need("Mix_LoadMUS", m->loadMusic);
  library.need("Mix_FreeMusic", m->freeMusic);
  library.need("Mix_PlayMusic", m->playMusic);
  library.need("Mix_PauseMusic", m->pauseMusic);
  library.need("Mix_ResumeMusic", m->resumeMusic);
  library.need("Mix_HaltMusic", m->haltMusic);
  library.need("Mix_PlayingMusic", m->playingMusic);
  library.need("Mix_PausedMusic", m->pausedMusic);
  library.need("Mix_LoadWAV", m->loadWav);
  library.need("Mix_QuickLoad_RAW", m->quickLoadRaw);
  library.need("Mix_FreeChunk", m->freeChunk);
  library.need("Mix_PlayChannel", m->playChannel);
  library.need("Mix_HaltChannel", m->haltChannel);
  library.need("Mix_Volume", m->volume);
  library.need("Mix_SetPanning", m->setPanning);
  // One check covers the whole run of lookups above, so a new entry belongs before it.
  if (library.missing()) {
    error = name + " has no " + library.missing();
    library.close();
    return nullptr;
  }
  // Kept for the process: the mixer hooks itself into SDL's audio, which outlives any player.
  return m;
}
}  // namespace

const MixerLibrary* loadMixerLibrary(std::string& error, const std::string& name) {
  return loadOnce<MixerLibrary>(name.empty() ? kMixerName : name, error, load);
}

}  // namespace engine
