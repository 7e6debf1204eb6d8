#pragma once
// A system library reached through the dynamic loader instead of being linked to the program
// (the sound and network libraries, which with what they bring cost milliseconds of every
// start): opened by its name with symbols of its own, its functions looked up one by one, and
// what is made of it kept for the whole process.

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace engine {

class SharedLibrary {
 public:
  // Opens the library by name, through the system's search path; its symbols and those of
  // what it brings are searched by nothing else. False, with `error` saying why, when it
  // cannot be opened.
  bool open(const std::string& name, std::string& error);
  // Fills `slot` with the function `symbol`; once one is missing the rest are left alone and
  // missing() names the first.
  template <typename Function>
  void need(const char* symbol, Function& slot) {
    if (missingSymbol) return;
    slot = reinterpret_cast<Function>(lookUp(symbol));
    if (!slot) missingSymbol = symbol;
  }
  const char* missing() const { return missingSymbol; }
  // Lets go of a library that turned out not to be the one wanted. One that is kept is never
  // closed: its functions are in use until the process ends.
  void close();

 private:
  void* lookUp(const char* symbol) const;
  void* handle = nullptr;
  const char* missingSymbol = nullptr;
};

// What `load(name, error)` makes of the library by that name (null when it could not), made
// once for the process and kept, never destroyed as the libraries stay; any thread.
template <typename Api, typename Load>
const Api* loadOnce(const std::string& name, std::string& error, Load load) {
  struct Loaded {
    std::unique_ptr<Api> api;
    std::string error;
  };
  static std::mutex lock;
  static auto* tried = new std::map<std::string, Loaded>;
  std::lock_guard<std::mutex> hold(lock);
  auto it = tried->find(name);
  if (it == tried->end()) {
    Loaded made;
    made.api = load(name, made.error);
    it = tried->emplace(name, std::move(made)).first;
  }
  error = it->second.error;
  return it->second.api.get();
}

}  // namespace engine
