/*
 * Writes, reads and removes small files through POSIX calls. Writing fills a temporary file,
 * flushes it and renames it over the target, removing it again on failure; reading checks the
 * opened file's type and size before loading it. Write and read report a failure in `error`,
 * except that a missing file leaves it empty.
 */
#include "PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace services::privatefile {

namespace {

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool write(const std::string& path, const std::string& text, std::string& error) {
  std::string temp = path + ".XXXXXX";
  // mkstemp puts the chosen name over the X's, so it needs a writable buffer with a closing null.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // mkstemp makes the file 0600 and refuses to follow a link planted at the name.
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = path + ": cannot create a temporary file: " + std::strerror(errno);
    return false;
  }
  temp = name.data();
  fchmod(fd, S_IRUSR | S_IWUSR);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // A signal may interrupt the call before anything is written; that is a retry, not a failure.
    // A short write simply goes round again from `written`.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += std::size_t(n);
  }
  const bool synced = written == text.size() && fsync(fd) == 0;
  // Saved because close may change errno.
  const int savedErrno = errno;
  close(fd);
  if (!synced || std::rename(temp.c_str(), path.c_str()) != 0) {
    error = path + ": cannot write: " + std::strerror(synced ? errno : savedErrno);
    unlink(temp.c_str());
    return false;
  }
  // The rename is a change to the directory, so that is flushed too. A failure here is not
  // reported, as the new file is already in place.
  const int dir = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool read(const std::string& path, std::string& text, std::string& error, std::size_t maxBytes) {
  error.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT) error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // Asked of the open descriptor, not the path, so the checks hold for the very file that is read.
  // The size limit also bounds the allocation below.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || std::size_t(info.st_size) > maxBytes) {
    close(fd);
    error = path + ": not a session file (not a regular file, or larger than " + std::to_string(maxBytes) + " bytes)";
    return false;
  }
  // A session file others could read is narrowed to its owner before its tokens are used.
  if (info.st_mode & (S_IRWXG | S_IRWXO)) fchmod(fd, S_IRUSR | S_IWUSR);
  text.assign(std::size_t(info.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  close(fd);
  text.resize(got);
  return true;
}

void remove(const std::string& path) { unlink(path.c_str()); }

}  // namespace services::privatefile
