#include "MixerLibrary.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace engine {

namespace {
constexpr const char* kMixerName = "libSDL2_mixer-2.0.so.0";

// Fills `slot` with the function `symbol` of `library`; false when it has none.
template <typename Function>
bool find(void* library, const char* symbol, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(library, symbol));
  return slot != nullptr;
}

struct Loaded {
  std::unique_ptr<MixerLibrary> mixer;  // null when it could not be loaded
  std::string error;
};

Loaded load(const std::string& name) {
  Loaded out;
  // Its own namespace of symbols: what it brings along is not searched by anything else.
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    out.error = why ? why : ("cannot load " + name);
    return out;
  }
  using Version = const SDL_version* (*)();
  Version linked = nullptr;
  if (!find(library, "Mix_Linked_Version", linked) || linked()->major != SDL_MIXER_MAJOR_VERSION) {
    out.error = name + " is not SDL_mixer " + std::to_string(SDL_MIXER_MAJOR_VERSION);
    dlclose(library);
    return out;
  }
  auto m = std::make_unique<MixerLibrary>();
  const char* missing = nullptr;
  const auto need = [&](const char* symbol, auto& slot) {
    if (!missing && !find(library, symbol, slot)) missing = symbol;
  };
  need("Mix_Init", m->init);
  need("Mix_Quit", m->quit);
  need("Mix_OpenAudio", m->openAudio);
  need("Mix_CloseAudio", m->closeAudio);
  need("Mix_AllocateChannels", m->allocateChannels);
  need("Mix_QuerySpec", m->querySpec);
  need("Mix_SetPostMix", m->setPostMix);
  need("Mix_LoadMUS", m->loadMusic);
  need("Mix_FreeMusic", m->freeMusic);
  need("Mix_PlayMusic", m->playMusic);
  need("Mix_PauseMusic", m->pauseMusic);
  need("Mix_ResumeMusic", m->resumeMusic);
  need("Mix_HaltMusic", m->haltMusic);
  need("Mix_PlayingMusic", m->playingMusic);
  need("Mix_PausedMusic", m->pausedMusic);
  need("Mix_LoadWAV", m->loadWav);
  need("Mix_QuickLoad_RAW", m->quickLoadRaw);
  need("Mix_FreeChunk", m->freeChunk);
  need("Mix_PlayChannel", m->playChannel);
  need("Mix_HaltChannel", m->haltChannel);
  need("Mix_Volume", m->volume);
  need("Mix_SetPanning", m->setPanning);
  if (missing) {
    out.error = name + " has no " + missing;
    dlclose(library);
    return out;
  }
  // Kept for the process: the mixer hooks itself into SDL's audio, which outlives any player.
  out.mixer = std::move(m);
  return out;
}
}  // namespace

const MixerLibrary* loadMixerLibrary(std::string& error, const std::string& name) {
  static std::mutex lock;
  static auto* tried = new std::map<std::string, Loaded>;  // by name; never destroyed, as the libraries stay
  const std::string wanted = name.empty() ? kMixerName : name;
  std::lock_guard<std::mutex> hold(lock);
  auto it = tried->find(wanted);
  if (it == tried->end()) it = tried->emplace(wanted, load(wanted)).first;
  error = it->second.error;
  return it->second.mixer.get();
}

}  // namespace engine
