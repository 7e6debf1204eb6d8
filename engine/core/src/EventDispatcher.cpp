/*
 * Keeps listeners in one list in the order they were added and calls those whose event name
 * matches, on the dispatching thread and before dispatch returns. Removal goes by id or by event
 * name, and both are allowed from inside a running listener.
 */
#include "engine/EventDispatcher.h"

#include "engine/Context.h"

#include <algorithm>

namespace engine {

EventDispatcher& EventDispatcher::shared() { return Context::current().events(); }

ListenerId EventDispatcher::addCustomEventListener(const std::string& eventName, Callback callback) {
  const ListenerId id = nextId++;
  entries.push_back({id, eventName, std::make_shared<Callback>(std::move(callback))});
  return id;
}

void EventDispatcher::removeEventListener(ListenerId id) {
  entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; }),
                entries.end());
}

void EventDispatcher::removeCustomEventListeners(const std::string& eventName) {
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&eventName](const Entry& e) { return e.eventName == eventName; }),
                entries.end());
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, std::shared_ptr<void> payload) {
  EventCustom event(eventName, std::move(payload));
  // Snapshot the ids so listeners may add or remove listeners while we walk.
  std::vector<ListenerId> ids;
  for (const Entry& e : entries) {
    if (e.eventName == eventName) ids.push_back(e.id);
  }
  // Each id is looked up again because a callback may have changed entries, which invalidates
  // iterators. A listener added during this dispatch is not in ids, so it first hears the next
  // event.
  for (ListenerId id : ids) {
    auto found = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    if (found == entries.end()) continue;  // removed by an earlier listener
    // Shares ownership for the length of the call: a listener that removes itself erases its
    // entry, which would otherwise destroy the function while it runs.
    std::shared_ptr<Callback> keepAlive = found->callback;
    (*keepAlive)(event);
  }
}

std::size_t EventDispatcher::listenerCount(const std::string& eventName) const {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(),
                                                [&eventName](const Entry& e) { return e.eventName == eventName; }));
}

}  // namespace engine
