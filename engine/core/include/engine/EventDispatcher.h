#pragma once
// Custom events: named, with an owned payload, dispatched synchronously to listeners
// that belong to no node and stay until they are removed explicitly.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class EventCustom {
 public:
  EventCustom(std::string name, std::shared_ptr<void> payload)
      : eventName(std::move(name)), userData(std::move(payload)) {}

  const std::string& getEventName() const { return eventName; }
  // The payload; may be null. It lives at least as long as the dispatch.
  void* getUserData() const { return userData.get(); }
  // The payload as the type the sender gave it; the caller must know that type.
  template <typename T>
  T* data() const { return static_cast<T*>(userData.get()); }

 private:
  std::string eventName;
  std::shared_ptr<void> userData;
};

using ListenerId = std::uint64_t;  // 0 is never a valid listener

class EventDispatcher {
 public:
  using Callback = std::function<void(EventCustom&)>;

  static EventDispatcher& shared();

  ListenerId addCustomEventListener(const std::string& eventName, Callback callback);
  // Safe to call from inside a listener, for any listener, itself included.
  void removeEventListener(ListenerId id);
  void removeCustomEventListeners(const std::string& eventName);

  // Runs every listener of the name, in the order they were added, before returning.
  // Listeners added during the dispatch run from the next dispatch on; listeners
  // removed during it do not run. The payload is released when the last holder lets go,
  // whether or not anyone listened.
  void dispatchCustomEvent(const std::string& eventName, std::shared_ptr<void> payload = nullptr);

  std::size_t listenerCount(const std::string& eventName) const;

 private:
  struct Entry {
    ListenerId id;
    std::string eventName;
    std::shared_ptr<Callback> callback;
  };
  std::vector<Entry> entries;
  ListenerId nextId = 1;
};

}  // namespace engine
