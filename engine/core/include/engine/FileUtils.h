#pragma once
// Asset files (read-only, relative to the asset root) and the writable directory
// (settings store, downloaded pictures).

#include <string>

namespace engine {

class FileUtils {
 public:
  // The asset root: the folder that holds Levels/, creator/, res/, Sounds/ and the atlas.
  static void setAssetRoot(const std::string& directory);
  static const std::string& assetRoot();

  // Reads a whole asset file given relative to the asset root, such as "Levels/Level_1.json".
  // Returns false, leaves `contents` empty and fills `error` (when given) if it cannot.
  static bool readAsset(const std::string& relativePath, std::string& contents, std::string* error = nullptr);
  static bool assetExists(const std::string& relativePath);
  // Full path of an asset, for libraries that open files themselves.
  static std::string assetPath(const std::string& relativePath);

  // The writable directory, chosen by the program before the first use (the platform's rules
  // for where a user's data goes live in the program, not here); created on first use if
  // missing. Always ends without a slash.
  static void setWritableDirectory(const std::string& directory);
  static const std::string& writableDirectory();

  // Writes `bytes` to a file beside `path`, which then takes its place in one step: `path` holds
  // either the whole new contents or what it held before. False with the reason when it cannot.
  static bool replaceWhole(const std::string& path, const std::string& bytes, std::string& error);
};

}  // namespace engine
