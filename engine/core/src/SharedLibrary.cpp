/*
 * Loads a shared library at run time; open sets the handle that lookUp and close depend on.
 */
#include "engine/SharedLibrary.h"

#include <dlfcn.h>

namespace engine {

bool SharedLibrary::open(const std::string& name, std::string& error) {
  handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) return true;
  const char* why = dlerror();
  error = why ? why : ("cannot load " + name);
  return false;
}

void* SharedLibrary::lookUp(const char* symbol) const { return handle ? dlsym(handle, symbol) : nullptr; }

void SharedLibrary::close() {
  if (handle) dlclose(handle);
  // Once null, a second close does nothing and lookUp returns null.
  handle = nullptr;
}

}  // namespace engine
