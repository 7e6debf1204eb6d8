#pragma once
// Images loaded from the asset root, shared through the texture cache. A texture knows its size
// from the file's header at once; its pixels are decoded in the background, handed to the
// renderer when first drawn (or between frames, when the back end has time) and then let go.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct TextureData;  // pixels and renderer-side copy; see src/render

class Texture {
 public:
  // The longest side an image may have: a file whose header claims more is not decoded.
  static constexpr int maxSide = 8192;
  explicit Texture(std::unique_ptr<TextureData> data, std::string sourcePath);
  // A PNG anywhere on disk (a picture downloaded into the writable directory), read afresh on
  // every call and kept out of the cache, so a file replaced since is shown as it is now. The
  // same checks as the cache's: a missing, oversized or broken file logs one line and gives null.
  static std::shared_ptr<Texture> loadFile(const std::string& path);
  ~Texture();
  int getPixelsWide() const;
  int getPixelsHigh() const;
  const std::string& getPath() const { return path; }
  // Whether a renderer holds a copy of the pixels (drawing it now costs no decode).
  bool isOnRenderer() const;
  TextureData& data() { return *pixels; }

 private:
  std::unique_ptr<TextureData> pixels;
  std::string path;
};

class TextureCache {
 public:
  static TextureCache& shared();
  // The texture of a PNG file relative to the asset root, loaded on first use. A missing or
  // unreadable file, or one whose header claims more than maxSide pixels a side (checked
  // before decoding), logs one line naming it and returns null.
  std::shared_ptr<Texture> addImage(const std::string& relativePath);
  std::shared_ptr<Texture> find(const std::string& relativePath) const;
  // Asks for the images a screen about to be built will show, so the worker decodes them (and
  // the window hands them to the renderer) while the current screen is still up. The caller
  // keeps what it gets for as long as they must survive removeUnusedTextures. A file that is
  // missing or refused is left out without a line: the screen that shows it says so.
  std::vector<std::shared_ptr<Texture>> prefetch(const std::vector<std::string>& relativePaths);
  // The images whose pixels were decoded in the background and are not on a renderer yet.
  std::vector<std::shared_ptr<Texture>> decodedAndWaiting() const;
  // Drops every texture that nothing but the cache still uses; returns how many.
  std::size_t removeUnusedTextures();
  void removeAll();
  std::size_t size() const { return textures.size(); }

 private:
  std::shared_ptr<Texture> add(const std::string& relativePath, bool quiet);
  std::map<std::string, std::shared_ptr<Texture>> textures;
};

}  // namespace engine
