#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

InstanceLock::~InstanceLock() {
  if (descriptor >= 0) close(descriptor);
}

InstanceLock::Result InstanceLock::acquire(const std::string& directory, std::string& error) {
  const std::string path = directory + "/" + fileName;
  // Close-on-exec: a browser started from the game must not inherit the lock and keep the
  // next start out after the game has quit.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // In a read-only directory an existing lock file still locks when opened for reading.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    readOnly = errno == EACCES || errno == EROFS;
    error = "cannot open " + path + ": " + std::strerror(errno);
    return Result::Failed;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int reason = errno;
    close(fd);
    if (reason == EWOULDBLOCK) return Result::HeldByAnother;
    error = "cannot lock " + path + ": " + std::strerror(reason);
    return Result::Failed;
  }
  if (descriptor >= 0) close(descriptor);
  descriptor = fd;
  return Result::Taken;
}
