#pragma once
// libcurl, reached through the dynamic loader instead of being linked to the program. With the
// two dozen libraries it brings (TLS, Kerberos, LDAP, SSH, RTMP, most of them bound in full as
// they load) it cost about 4 ms of every start before the program's first line ran, for a
// network that the first frame never uses. The HTTP client loads it as its first transfer
// starts.

#include <curl/curl.h>

#include <string>

namespace engine {

// The functions of libcurl the HTTP client uses, with the declared types of curl.h.
struct CurlLibrary {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
  decltype(&curl_multi_init) multiInit;
  decltype(&curl_multi_add_handle) multiAddHandle;
  decltype(&curl_multi_remove_handle) multiRemoveHandle;
  decltype(&curl_multi_perform) multiPerform;
  decltype(&curl_multi_poll) multiPoll;
  decltype(&curl_multi_info_read) multiInfoRead;
  decltype(&curl_multi_wakeup) multiWakeup;
  decltype(&curl_multi_cleanup) multiCleanup;
};

// The library by its name, "libcurl.so.4" (a test may name another; empty: that one), loaded
// once for the process and kept; any thread. Null, with `error` saying why, when it is not
// installed, is older than the client needs (7.68, for the multi handle's wake-up) or lacks one
// of the functions.
const CurlLibrary* loadCurlLibrary(std::string& error, const std::string& name = "");

}  // namespace engine
