/*
 * Formats printf-style messages into lines and hands each to one replaceable process-wide sink, or
 * to stderr while none is set.
 */
#include "engine/Log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace engine {
namespace {

LogSink& sink() {
  static LogSink current;
  return current;
}

}  // namespace

void log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The sizing pass uses up its va_list, so it gets a copy and args stays fresh.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line;
  if (needed > 0) {
    // The count leaves out the terminating NUL: "abc" gives 3 and needs 4 bytes.
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    line.assign(buffer.data(), static_cast<size_t>(needed));
  }
  va_end(args);
  // One call, one line: a trailing newline from the caller is not doubled.
  while (!line.empty() && line.back() == '\n') line.pop_back();

  if (sink()) {
    sink()(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

// An empty function brings the stderr output back.
void setLogSink(LogSink newSink) { sink() = std::move(newSink); }

}  // namespace engine
