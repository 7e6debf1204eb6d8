/*
 * Works out where progress is kept and creates that directory. defaultDataDirectory only builds a
 * path and creates nothing, so its result can be shown without touching the disk;
 * makePrivateDirectory does the creating. Both report trouble through the error string, which they
 * leave alone on success.
 */
#include "DataDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The home directory the password database gives the user running the program.
std::string passwordDatabaseHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the entry did not fit. Doubling from 16384 reaches the 1 MiB ceiling after six
  // rounds, and an entry still too big counts as no home.
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || !isAbsolute(found->pw_dir)) return {};
  return found->pw_dir;
}

}  // namespace

std::string defaultDataDirectory(std::string& error) {
  // Relative values are not valid for either variable: they would mean the working directory.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (isAbsolute(xdg)) return std::string(xdg) + "/nibblebox";
  const char* homeVariable = std::getenv("HOME");
  std::string home = isAbsolute(homeVariable) ? std::string(homeVariable) : passwordDatabaseHome();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home.empty()) {
    error = "there is no home directory to keep progress in (HOME and XDG_DATA_HOME are unset and user " +
            std::to_string(getuid()) + " has no home in the password database); pass --data-dir DIR";
    return {};
  }
  return (home == "/" ? "" : home) + "/.local/share/nibblebox";
}

bool makePrivateDirectory(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "the data directory is an empty path";
    return false;
  }
  // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b" once find returns npos.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot create " + part + ": " + std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) break;
  }
  struct stat info {};
  // EEXIST above also covers a plain file of that name, which only this check catches.
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = path + " is not a directory";
    return false;
  }
  return true;
}
