/*
 * Resolves and reads game assets under one root folder, and supplies the folder for saved data
 * along with a way to replace a file there as a whole. Both folders are process-wide settings held
 * in function-local statics, so they should be set before the first read or write. The asset root
 * has a default, while the writable folder is made up on demand if none was chosen.
 */
#include "engine/FileUtils.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Log.h"

namespace fs = std::filesystem;

namespace engine {
namespace {

std::string& rootSetting() {
  static std::string root = "Resources";
  return root;
}

std::string& writableSetting() {
  static std::string directory;
  return directory;
}

// Stops at one character so that the root path "/" survives, while "data//" becomes "data".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// No directory set is a bug of the program. Rather than write somewhere surprising (the working
// directory), the run gets a fresh private folder of its own that is logged, and keeps nothing.
std::string makeshiftWritableDirectory() {
  assert(!"FileUtils::setWritableDirectory must be called before the first write");
  // mkdtemp overwrites the X characters in place, so pattern holds the real folder name
  // afterwards. An empty return means that no folder could be made.
  std::string pattern = (fs::temp_directory_path() / "nibblebox-unsaved-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  log("FileUtils: no writable directory was chosen; this run saves into %s and keeps nothing", pattern.c_str());
  return pattern;
}

}  // namespace

void FileUtils::setAssetRoot(const std::string& directory) { rootSetting() = withoutTrailingSlash(directory); }

const std::string& FileUtils::assetRoot() { return rootSetting(); }

std::string FileUtils::assetPath(const std::string& relativePath) {
  return rootSetting() + "/" + relativePath;
}

bool FileUtils::assetExists(const std::string& relativePath) {
  std::error_code ignored;
  return fs::is_regular_file(assetPath(relativePath), ignored);
}

bool FileUtils::readAsset(const std::string& relativePath, std::string& contents, std::string* error) {
  contents.clear();
  const std::string path = assetPath(relativePath);
  std::error_code code;
  // Checked before opening because on some systems a directory opens as a stream without an error
  // and only the read fails.
  if (!fs::is_regular_file(path, code)) {
    if (error) *error = "no such file: " + path;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  // An empty file sets the fail bit on buffer, not on in, so it still counts as a successful read
  // with empty contents.
  buffer << in.rdbuf();
  if (in.bad()) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  contents = buffer.str();
  return true;
}

void FileUtils::setWritableDirectory(const std::string& directory) {
  writableSetting() = withoutTrailingSlash(directory);
}

const std::string& FileUtils::writableDirectory() {
  std::string& directory = writableSetting();
  // The result is stored in the setting, so later calls in the run reuse the same temporary
  // folder.
  if (directory.empty()) directory = makeshiftWritableDirectory();
  std::error_code code;
  fs::create_directories(directory, code);
  if (code) log("FileUtils: cannot create the writable directory %s: %s", directory.c_str(), code.message().c_str());
  return directory;
}

bool FileUtils::replaceWhole(const std::string& path, const std::string& bytes, std::string& error) {
  // The partial file sits beside the target, so the rename stays within one file system. On POSIX
  // such a rename replaces the target in one step, and a reader sees the old file or the new one,
  // never a mixture.
  const std::string partial = path + ".part";
  std::error_code ignored;
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the remaining bytes, so the single test below catches a failed open, write
    // or flush before the old file is touched.
    file.close();
    if (!file) {
      error = "cannot write " + partial;
      std::filesystem::remove(partial, ignored);
      return false;
    }
  }
  std::error_code renamed;
  std::filesystem::rename(partial, path, renamed);
  if (renamed) {
    error = "cannot replace " + path + ": " + renamed.message();
    std::filesystem::remove(partial, ignored);
    return false;
  }
  return true;
}

}  // namespace engine
