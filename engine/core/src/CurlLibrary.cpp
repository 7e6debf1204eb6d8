#include "CurlLibrary.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace engine {

namespace {
constexpr const char* kCurlName = "libcurl.so.4";
constexpr unsigned kOldestVersion = 0x074400;  // 7.68.0: curl_multi_wakeup and curl_multi_poll

template <typename Function>
bool find(void* library, const char* symbol, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(library, symbol));
  return slot != nullptr;
}

struct Loaded {
  std::unique_ptr<CurlLibrary> curl;  // null when it could not be loaded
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
  decltype(&curl_version_info) versionInfo = nullptr;
  const curl_version_info_data* version =
      find(library, "curl_version_info", versionInfo) ? versionInfo(CURLVERSION_NOW) : nullptr;
  if (!version || version->version_num < kOldestVersion) {
    out.error = name + " is not libcurl 7.68 or later";
    dlclose(library);
    return out;
  }
  auto c = std::make_unique<CurlLibrary>();
  const char* missing = nullptr;
  const auto need = [&](const char* symbol, auto& slot) {
    if (!missing && !find(library, symbol, slot)) missing = symbol;
  };
  need("curl_global_init", c->globalInit);
  need("curl_easy_init", c->easyInit);
  need("curl_easy_setopt", c->easySetopt);
  need("curl_easy_getinfo", c->easyGetinfo);
  need("curl_easy_cleanup", c->easyCleanup);
  need("curl_easy_strerror", c->easyStrerror);
  need("curl_slist_append", c->slistAppend);
  need("curl_slist_free_all", c->slistFreeAll);
  need("curl_multi_init", c->multiInit);
  need("curl_multi_add_handle", c->multiAddHandle);
  need("curl_multi_remove_handle", c->multiRemoveHandle);
  need("curl_multi_perform", c->multiPerform);
  need("curl_multi_poll", c->multiPoll);
  need("curl_multi_info_read", c->multiInfoRead);
  need("curl_multi_wakeup", c->multiWakeup);
  need("curl_multi_cleanup", c->multiCleanup);
  if (missing) {
    out.error = name + " has no " + missing;
    dlclose(library);
    return out;
  }
  // Kept for the process: its global state is set up once and never torn down.
  c->globalInit(CURL_GLOBAL_DEFAULT);
  out.curl = std::move(c);
  return out;
}
}  // namespace

const CurlLibrary* loadCurlLibrary(std::string& error, const std::string& name) {
  static std::mutex lock;
  static auto* tried = new std::map<std::string, Loaded>;  // by name; never destroyed, as the libraries stay
  const std::string wanted = name.empty() ? kCurlName : name;
  std::lock_guard<std::mutex> hold(lock);
  auto it = tried->find(wanted);
  if (it == tried->end()) it = tried->emplace(wanted, load(wanted)).first;
  error = it->second.error;
  return it->second.curl.get();
}

}  // namespace engine
