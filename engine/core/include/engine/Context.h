#pragma once
// Everything the engine keeps for the whole process, owned in one place: the two random
// generators, custom events, the settings store, the audio player, the HTTP client, and,
// through the engine layer, the director, actions, scheduler, dialogs and the image caches. Each
// `X::shared()` reaches its part here, built on first use.
//
// reset() drops every part at once (between tests), the engine layer's first, so that scenes
// going away can still reach the store and the events; the next use builds each afresh.
// References taken before a reset are no longer valid. Where the files are (asset root,
// writable directory), the log sink and the back end's way of waking the loop are settings of
// the process and outlive a reset (the hand-off queue only loses its work).

#include <memory>
#include <string>

namespace engine {

class Audio;
class EventDispatcher;
class HttpClient;
class MainThreadQueue;
class Random;
class SettingsStore;
class SilentAudio;

class Context {
 public:
  // What a library above the core keeps here (the engine layer's services).
  struct Layer {
    virtual ~Layer() = default;
  };

  static Context& current();
  static void reset();

  Random& random();
  Random& cosmeticRandom();
  EventDispatcher& events();
  MainThreadQueue& mainThreadQueue();
  // Opened by SettingsStore::shared() on first use; closing it is dropping it.
  std::unique_ptr<SettingsStore>& settingsStore();
  // The installed player (not owned; may be null) and the silent one used until then.
  Audio*& installedAudio();
  SilentAudio& silentAudio();
  std::unique_ptr<Layer>& layer();
  // Built by HttpClient::shared() on first use; dropped after the engine layer, whose scenes
  // may hold transfers.
  std::unique_ptr<HttpClient>& httpClient();
  // What the game keeps for the process by name (a service's thread, an installed provider);
  // dropped by reset() before the engine layer, built again by its next use.
  std::unique_ptr<Layer>& gamePart(const std::string& name);

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 private:
  Context();
  void dropAll();
  struct Parts;
  std::unique_ptr<Parts> parts;
};

}  // namespace engine
