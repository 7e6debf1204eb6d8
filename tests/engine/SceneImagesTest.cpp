// The images a scene file shows, listed without building it, so a screen can have them decoded
// ahead; and the cache's prefetch of them, which holds what it asked for.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/SceneReader.h"
#include "engine/Texture.h"

TEST(SceneImagesTest, SpritesAndFileButtonsOnceEachInFileOrderAtlasFramesLeftOut) {
  const std::string scene = R"({"format": "nibblebox-scene", "version": 1, "root": {"children": [
    {"kind": "layer", "name": "Canvas", "children": [
      {"kind": "sprite", "image": "creator/Back.png"},
      {"kind": "sprite", "frame": "Donut@3x.png"},
      {"kind": "node", "children": [
        {"kind": "button", "normal": "creator/Ok.png", "pressed": "creator/OkDown.png", "disabled": ""},
        {"kind": "button", "normal": "Sheet.png", "pressed": "SheetDown.png", "imageSource": "atlas"},
        {"kind": "sprite", "image": "creator/Back.png"},
        {"kind": "label", "text": "creator/NotAnImage.png", "font": "res/Font.ttf"}]}]}]}})";
  EXPECT_EQ(engine::SceneReader::imagesInText(scene),
            (std::vector<std::string>{"creator/Back.png", "creator/Ok.png", "creator/OkDown.png"}));
}

TEST(SceneImagesTest, NothingFromTextThatIsNotAScene) {
  for (const char* text : {"", "{", "[1, 2]", R"({"root": 3})", R"({"root": {"children": 7}})"})
    EXPECT_TRUE(engine::SceneReader::imagesInText(text).empty()) << text;
  EXPECT_TRUE(engine::SceneReader::imagesOf("creator/NoSuchScene.scenepack").empty());
}

// Prefetched images stay through a clean-up of the cache while they are held; a missing or
// broken file is left out, without a line, for the screen that shows it to report.
TEST(SceneImagesTest, PrefetchHoldsWhatItFoundAndSkipsTheRestQuietly) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "nibblebox-prefetch-test";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::filesystem::copy_file(std::filesystem::path(NIBBLEBOX_BUILT_ASSETS) / "res/Grids/Tile@3x.png", root / "cell.png");
  std::ofstream(root / "broken.png") << "not a picture";
  std::vector<std::string> lines;
  engine::setLogSink([&](const std::string& line) { lines.push_back(line); });
  engine::FileUtils::setAssetRoot(root.string());
  engine::TextureCache& cache = engine::TextureCache::shared();
  cache.removeAll();

  auto held = cache.prefetch({"cell.png", "missing.png", "broken.png"});
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]->getPath(), "cell.png");
  EXPECT_EQ(cache.removeUnusedTextures(), 0u);
  EXPECT_EQ(cache.addImage("cell.png"), held[0]) << "the build finds the prefetched texture";
  EXPECT_TRUE(lines.empty()) << lines.front();
  held.clear();
  EXPECT_EQ(cache.removeUnusedTextures(), 1u);

  EXPECT_EQ(cache.addImage("missing.png"), nullptr);
  EXPECT_EQ(lines.size(), 1u) << "the screen's own request still says what is missing";
  engine::setLogSink(nullptr);
  cache.removeAll();
  std::filesystem::remove_all(root);
}
