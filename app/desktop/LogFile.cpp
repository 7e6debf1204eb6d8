#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "engine/Log.h"

LogFile::~LogFile() {
  if (file) std::fclose(file);
}

bool LogFile::reopen(std::string& error) {
  if (file) std::fclose(file);
  file = nullptr;
  written = 0;
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  rolls = !exists || S_ISREG(info.st_mode);
  // Should the move fail, the new log replaces the old one: the log goes on either way.
  if (exists && rolls) std::rename(path.c_str(), (path + ".1").c_str());
  // Close-on-exec: a browser started from the game must not hold the log open. Not blocking
  // on the open: a pipe nobody reads is refused instead of holding the game at its start.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (rolls ? O_TRUNC : O_APPEND);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (fd < 0 || !(file = fdopen(fd, "a"))) {
    error = "cannot write the log to " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  return true;
}

bool LogFile::open(const std::string& logPath, std::string& error, std::size_t maxBytes) {
  std::lock_guard<std::mutex> hold(lock);
  path = logPath;
  cap = maxBytes;
  if (!reopen(error)) return false;
  // The first line dates the run: lines of their own carry no time.
  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  const int header = std::fprintf(file, "nibblebox: log of the run started %s (process %d)\n", when, int(getpid()));
  if (header > 0) written += size_t(header);
  std::fflush(file);
  return true;
}

void LogFile::write(const std::string& line) {
  std::lock_guard<std::mutex> hold(lock);
  if (file && rolls && written + line.size() + 1 > cap && written > 0) {
    std::string error;
    if (!reopen(error)) std::fprintf(stderr, "nibblebox: %s; the log goes on here\n", error.c_str());
  }
  if (!file) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return;
  }
  if (written == 0) {
    // Only after a rollover: open() starts every file with its header line.
    const int header = std::fprintf(file, "nibblebox: the log went on past %zu bytes; what came before is in %s.1\n",
                                    cap, path.c_str());
    if (header > 0) written += size_t(header);
  }
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fflush(file);
  written += line.size() + 1;
}

bool logToFile(const std::string& path, std::string& error) {
  auto file = std::make_shared<LogFile>();
  if (!file->open(path, error)) return false;
  // The sink holds the file: it stays open as long as anything can log.
  engine::setLogSink([file](const std::string& line) { file->write(line); });
  return true;
}
