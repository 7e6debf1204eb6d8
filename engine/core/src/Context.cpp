#include "engine/Context.h"

#include <map>

#include "engine/Audio.h"
#include "engine/EventDispatcher.h"
#include "engine/Http.h"
#include "engine/MainThreadQueue.h"
#include "engine/Random.h"
#include "engine/SettingsStore.h"

namespace engine {

struct Context::Parts {
  // Built on first use; dropped in dropAll() in the reverse order of what depends on what.
  std::unique_ptr<Random> random;
  std::unique_ptr<Random> cosmeticRandom;
  std::unique_ptr<EventDispatcher> events;
  std::unique_ptr<MainThreadQueue> mainThreadQueue;
  std::unique_ptr<SettingsStore> settingsStore;
  std::unique_ptr<SilentAudio> silentAudio;
  Audio* installedAudio = nullptr;
  std::unique_ptr<Layer> layer;
  std::unique_ptr<HttpClient> http;
  std::map<std::string, std::unique_ptr<Layer>> gameParts;
};

Context& Context::current() {
  static Context context;
  return context;
}

Context::Context() : parts(std::make_unique<Parts>()) {}

Context::~Context() { dropAll(); }

void Context::reset() { current().dropAll(); }

void Context::dropAll() {
  // The game's parts go first (a service's thread ends), then scenes, dialogs and transfers:
  // what they do on the way out may still use the rest.
  // Taken out first, so a part going away that asks for another finds a fresh map.
  auto leavingParts = std::move(parts->gameParts);
  parts->gameParts.clear();
  leavingParts.clear();
  parts->layer.reset();
  parts->http.reset();
  parts->installedAudio = nullptr;
  parts->silentAudio.reset();
  parts->settingsStore.reset();
  // The queue's waker belongs to the back end, which outlives a reset; only the work goes.
  if (parts->mainThreadQueue) parts->mainThreadQueue->clear();
  parts->events.reset();
  parts->cosmeticRandom.reset();
  parts->random.reset();
}

Random& Context::random() {
  if (!parts->random) parts->random.reset(new Random(Random::Stream::Board));
  return *parts->random;
}

Random& Context::cosmeticRandom() {
  if (!parts->cosmeticRandom) parts->cosmeticRandom.reset(new Random(Random::Stream::Cosmetic));
  return *parts->cosmeticRandom;
}

EventDispatcher& Context::events() {
  if (!parts->events) parts->events = std::make_unique<EventDispatcher>();
  return *parts->events;
}

MainThreadQueue& Context::mainThreadQueue() {
  if (!parts->mainThreadQueue) parts->mainThreadQueue = std::make_unique<MainThreadQueue>();
  return *parts->mainThreadQueue;
}

std::unique_ptr<SettingsStore>& Context::settingsStore() { return parts->settingsStore; }

Audio*& Context::installedAudio() { return parts->installedAudio; }

SilentAudio& Context::silentAudio() {
  if (!parts->silentAudio) parts->silentAudio = std::make_unique<SilentAudio>();
  return *parts->silentAudio;
}

std::unique_ptr<Context::Layer>& Context::layer() { return parts->layer; }

std::unique_ptr<HttpClient>& Context::httpClient() { return parts->http; }

std::unique_ptr<Context::Layer>& Context::gamePart(const std::string& name) { return parts->gameParts[name]; }

}  // namespace engine
