#pragma once
// A private writable directory (so the progress store is never the player's), the source
// Resources/ folder as the asset root, and the model's log lines dropped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SettingsStore.h"

class LevelAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nibblebox-levels-XXXXXX";
    directory = mkdtemp(pattern);
    engine::SettingsStore::closeShared();
    engine::FileUtils::setWritableDirectory(directory);
    engine::FileUtils::setAssetRoot(NIBBLEBOX_SOURCE_RESOURCES);
    engine::setLogSink([](const std::string&) {});
  }
  void TearDown() override {
    engine::SettingsStore::closeShared();
    engine::setLogSink({});
    std::filesystem::remove_all(directory);
  }

  static std::string levelFile(int level) { return "Levels/Level_" + std::to_string(level) + ".json"; }

  std::string directory;
};
