#pragma once
// One running copy of the game per data directory: an advisory lock (flock) on a file in the
// data directory, held for the life of the process. The kernel drops it when the process ends,
// however it ends, so a crashed copy leaves no stale lock behind.

#include <string>

class InstanceLock {
 public:
  enum class Result { Taken, HeldByAnother, Failed };

  static constexpr const char* fileName = "nibblebox.lock";

  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // Takes the lock of the given data directory without waiting. Failed (with `error` set) when
  // the lock file cannot be opened or locked for another reason than another copy holding it.
  Result acquire(const std::string& directory, std::string& error);
  // After a failure: the directory cannot be written to at all, so a copy that goes on
  // without the lock can only read.
  bool failedReadOnly() const { return readOnly; }

 private:
  int descriptor = -1;
  bool readOnly = false;
};
