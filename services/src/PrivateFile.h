#pragma once
// Files only this user may read (a session's tokens): written whole or not at all.

#include <cstddef>
#include <string>

namespace services::privatefile {

// Writes `text` to a temporary file beside `path`, owner-only (0600), flushes it to the disk
// and renames it over `path`, so a crash leaves the old file or the new one, never half of one.
bool write(const std::string& path, const std::string& text, std::string& error);
// The file's text; false when it is missing (error empty) or cannot be read (error set).
bool read(const std::string& path, std::string& text, std::string& error, std::size_t maxBytes = 64u << 10);
void remove(const std::string& path);

}  // namespace services::privatefile
