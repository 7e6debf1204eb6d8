#pragma once
// The engine's log: one printf-style line per call, sent to a sink.
// The default sink writes the line to stderr; tests install their own to read what was logged.

#include <functional>
#include <string>

namespace engine {

using LogSink = std::function<void(const std::string& line)>;

// Formats one line (no trailing newline needed) and hands it to the sink.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the sink; an empty function restores the default (stderr).
void setLogSink(LogSink sink);

}  // namespace engine
