/*
 * Probes the disk once for Resources beside the program, and otherwise builds the installed path
 * purely as text.
 */
#include "InstallLayout.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

InstallLayout findInstallLayout(const std::string& programFolder) {
  std::error_code error;
  const fs::path here(programFolder);
  if (fs::is_directory(here / "Resources", error))
    return {(here / "Resources").string(), (here / "EngineSample.scenepack").string()};
  const fs::path installed = (here / NIBBLEBOX_ASSETS_FROM_PROGRAM).lexically_normal();
  std::string root = installed.string();
  // Normalising can leave a trailing slash, which would be doubled below.
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  return {root, root + "/EngineSample.scenepack"};
}
