/*
 * Loads libcurl at run time and fills a table with the functions the HTTP client calls. The
 * version is checked before the other symbols are looked up, and a table is handed out only when
 * every one was found.
 */
#include "CurlLibrary.h"

#include <memory>

#include "engine/SharedLibrary.h"

namespace engine {

namespace {
constexpr const char* kCurlName = "libcurl.so.4";
// The version number holds one byte each for major, minor and patch (0x07, 0x44 = 68, 0x00), so a
// plain integer comparison orders releases.
constexpr unsigned kOldestVersion = 0x074400;  // 7.68.0: curl_multi_wakeup and curl_multi_poll

std::unique_ptr<CurlLibrary> load(const std::string& name, std::string& error) {
  SharedLibrary library;
  if (!library.open(name, error)) return nullptr;
  decltype(&curl_version_info) versionInfo = nullptr;
  library.need("curl_version_info", versionInfo);
  const curl_version_info_data* version = versionInfo ? versionInfo(CURLVERSION_NOW) : nullptr;
  if (!version || version->version_num < kOldestVersion) {
    error = name + " is not libcurl 7.68 or later";
    library.close();
    return nullptr;
  }
  auto c = std::make_unique<CurlLibrary>();
  library.need("curl_global_init", c->globalInit);
  library.need("curl_easy_init", c->easyInit);
  library.need("curl_easy_setopt", c->easySetopt);
  library.need("curl_easy_getinfo", c->easyGetinfo);
  library.need("curl_easy_cleanup", c->easyCleanup);
  library.need("curl_easy_strerror", c->easyStrerror);
  library.need("curl_slist_append", c->slistAppend);
  library.need("curl_slist_free_all", c->slistFreeAll);
  library.need("curl_multi_init", c->multiInit);
  library.need("curl_multi_add_handle", c->multiAddHandle);
  library.need("curl_multi_remove_handle", c->multiRemoveHandle);
  library.need("curl_multi_perform", c->multiPerform);
  library.need("curl_multi_poll", c->multiPoll);
  library.need("curl_multi_info_read", c->multiInfoRead);
  library.need("curl_multi_wakeup", c->multiWakeup);
  library.need("curl_multi_cleanup", c->multiCleanup);
  // One check covers all the lookups above, since need() stops at the first missing symbol and
  // remembers its name.
  if (library.missing()) {
    error = name + " has no " + library.missing();
    library.close();
    return nullptr;
  }
  // Kept for the process: its global state is set up once and never torn down.
  c->globalInit(CURL_GLOBAL_DEFAULT);
  return c;
}
}  // namespace

// loadOnce keeps failures as well as successes, so a name that failed once returns the same error
// without another attempt.
const CurlLibrary* loadCurlLibrary(std::string& error, const std::string& name) {
  return loadOnce<CurlLibrary>(name.empty() ? kCurlName : name, error, load);
}

}  // namespace engine
