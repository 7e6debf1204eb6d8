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

// A temporary folder made the asset root for the life of the process, removed at exit.
class ScratchRoot {
 public:
  ScratchRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nibblebox-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    engine::FileUtils::setAssetRoot(root);
  }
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
