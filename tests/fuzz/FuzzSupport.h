#pragma once
// What the harnesses share: a quiet log (a reader logs each fault it refuses, and the fuzzer
// would drown in it) and a throw-away asset root for readers that take a file name.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/FileUtils.h"
#include "engine/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline void quietLog() {
  engine::setLogSink([](const std::string&) {});
}

// A new temporary folder, kept in memory where the machine allows: rewriting a file on disk for
// every input made the disk, not the reader, the bottleneck (about 270 inputs a second).
inline std::string scratchFolder(const std::string& prefix) {
  std::error_code error;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// A scratch folder made the asset root for the life of the process, removed at exit.
class ScratchRoot {
 public:
  ScratchRoot() : root(scratchFolder("nibblebox-fuzz")) { engine::FileUtils::setAssetRoot(root); }
  ~ScratchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;

  // Writes the input as the asset file `relativePath`, byte for byte.
  void write(const std::string& relativePath, const std::uint8_t* data, std::size_t size) const {
    const std::filesystem::path path = std::filesystem::path(root) / relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

 private:
  std::string root;
};

}  // namespace fuzz
