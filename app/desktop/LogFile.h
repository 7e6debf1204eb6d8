#pragma once
// The game's log in a file, for a game played in a window: the terminal it was started from (if
// any) is not flooded, and a player can send the file with a report. The run before is kept
// beside it as "<file>.1"; a file that reaches its cap starts afresh the same way, so however
// long a session runs the two never hold more than twice the cap.

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

class LogFile {
 public:
  static constexpr const char* defaultName = "nibblebox.log";
  static constexpr std::size_t defaultCap = 4u << 20;  // bytes of one file

  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Opens `path` afresh (only the owner may read it), moving an earlier regular file to
  // "<path>.1". A path that is no regular file (a terminal, a pipe) is written as it is,
  // never moved or capped. False with `error` set when it cannot be opened.
  bool open(const std::string& path, std::string& error, std::size_t cap = defaultCap);
  // One line; safe from any thread. Each line reaches the file at once, so a crash loses none.
  void write(const std::string& line);

 private:
  bool reopen(std::string& error);

  std::mutex lock;
  std::FILE* file = nullptr;  // null once a rollover failed: lines go to the terminal
  std::string path;
  std::size_t cap = defaultCap;
  std::size_t written = 0;  // bytes in the current file
  bool rolls = false;       // a regular file: moved aside and capped
};

// Sends the engine's log to a new LogFile at `path` for the rest of the program; false with
// `error` set (the log left where it was) when it cannot be opened.
bool logToFile(const std::string& path, std::string& error);
