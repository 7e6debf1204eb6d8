#pragma once
// Shared fixture of the model and store tests: a private writable directory and asset root,
// a fresh settings store, and the log captured line by line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CloudRecord.h"
#include "Level.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SettingsStore.h"

// Stands behind the cloud seam and keeps every write it is given.
struct RecordingCloud : CloudRecord::Writer {
  bool sessionOpen = true;
  std::vector<std::pair<std::string, std::string>> writes;  // (path, JSON value)

  bool isSessionOpen() const override { return sessionOpen; }
  void setValue(const std::string& path, const std::string& json) override { writes.emplace_back(path, json); }
  std::vector<std::pair<std::string, std::string>> writesTo(const std::string& path) const {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& w : writes) {
      if (w.first == path) found.push_back(w);
    }
    return found;
  }
};

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nibblebox-test-XXXXXX";
    directory = mkdtemp(pattern);
    std::filesystem::create_directories(directory + "/assets/Levels");
    engine::SettingsStore::closeShared();
    engine::FileUtils::setWritableDirectory(directory);
    engine::FileUtils::setAssetRoot(directory + "/assets");
    engine::setLogSink([this](const std::string& line) { logLines.push_back(line); });
  }

  void TearDown() override {
    CloudRecord::shared().setWriter(nullptr);
    engine::SettingsStore::closeShared();
    engine::setLogSink({});
    std::filesystem::remove_all(directory);
  }

  void writeAsset(const std::string& relativePath, const std::string& text) const {
    std::ofstream(directory + "/assets/" + relativePath, std::ios::binary) << text;
  }

  long countLogged(const std::string& line) const { return std::count(logLines.begin(), logLines.end(), line); }
  bool logged(const std::string& line) const { return countLogged(line) > 0; }
  bool loggedContaining(const std::string& part) const {
    return std::any_of(logLines.begin(), logLines.end(),
                       [&part](const std::string& l) { return l.find(part) != std::string::npos; });
  }

  // Signs a player in behind the cloud seam; the returned double records the cloud writes.
  RecordingCloud& signIn(const std::string& uid = "uid42") {
    cloud = std::make_unique<RecordingCloud>();
    engine::SettingsStore::shared().setString("kFirebaseUID", uid);
    CloudRecord::shared().setWriter(cloud.get());
    return *cloud;
  }

  std::string directory;
  std::vector<std::string> logLines;
  std::unique_ptr<RecordingCloud> cloud;
};

// A level whose shape and pieces are drawn as text, one string per row from row 0 (the
// bottom row) up: '1'..'6' a piece of that kind, '.' an empty cell, '#' a hole. Rows not given
// and columns past the end of a string are holes.
class BoardTest : public GameTest {
 protected:
  void TearDown() override {
    level.reset();
    cookies.reset();
    tiles.reset();
    GameTest::TearDown();
  }

  std::shared_ptr<Level::CookieGrid> cookies = std::make_shared<Level::CookieGrid>(9, 9);
  std::shared_ptr<Level::TileGrid> tiles = std::make_shared<Level::TileGrid>(9, 9);
  std::unique_ptr<Level> level;

  void makeLevel(const std::vector<std::string>& rows, const std::string& extra = "") {
    std::string shape = "[";
    for (size_t r = 0; r < rows.size(); ++r) {
      shape += r ? ",[" : "[";
      for (size_t c = 0; c < rows[r].size(); ++c) shape += std::string(c ? "," : "") + (rows[r][c] == '#' ? "0" : "1");
      shape += "]";
    }
    shape += "]";
    writeAsset("Levels/Level_test.json", "{\"tiles\":" + shape +
                                             ",\"targetScore\":1000,\"moves\":20,\"time\":60,\"isTimed\":0" +
                                             extra + "}");
    level = std::make_unique<Level>(cookies, tiles, "Levels/Level_test.json");
    ASSERT_TRUE(level->isValid()) << level->getError();
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        const char ch = rows[r][c];
        if (ch >= '1' && ch <= '6') {
          cookies->insert(int(c), int(r), std::make_shared<Cookie>(int(c), int(r), CookieType(ch - '0')));
        }
      }
    }
  }

  // A full 9 by 9 board with no run and no two alike next to each other in a row or column
  // (kinds repeat every three cells on a diagonal pattern), for tests that place a few pieces.
  static std::vector<std::string> quietBoard() {
    std::vector<std::string> rows;
    for (int r = 0; r < 9; ++r) {
      std::string row;
      for (int c = 0; c < 9; ++c) row += char('1' + (c + 2 * r) % 6);
      rows.push_back(row);
    }
    return rows;
  }

  // The board as text in the same form as makeLevel takes it.
  std::vector<std::string> board() const {
    std::vector<std::string> rows;
    for (int r = 0; r < 9; ++r) {
      std::string row;
      for (int c = 0; c < 9; ++c) {
        auto piece = cookies->at(c, r);
        row += !tiles->at(c, r) ? '#' : piece ? char('0' + piece->getCookieType().getType()) : '.';
      }
      rows.push_back(row);
    }
    return rows;
  }
};
