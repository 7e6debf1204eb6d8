#include "engine/Texture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <SDL_image.h>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "render/RenderContext.h"
#include "render/Media.h"

namespace engine {

Texture::Texture(std::unique_ptr<TextureData> data, std::string sourcePath)
    : pixels(std::move(data)), path(std::move(sourcePath)) {}
Texture::~Texture() = default;
int Texture::getPixelsWide() const { return pixels->surface->w; }
int Texture::getPixelsHigh() const { return pixels->surface->h; }

namespace {
// Whether every pixel is opaque, and the box around the pixels that are not fully transparent.
void scanAlpha(SDL_Surface* s, bool& opaque, SDL_Rect& visible) {
  SDL_LockSurface(s);
  opaque = true;
  int left = s->w, right = -1, top = s->h, bottom = -1;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      const Uint32 alpha = row[x] >> 24;
      if (alpha != 0xff) opaque = false;
      if (alpha == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  SDL_UnlockSurface(s);
  visible = right < 0 ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{left, top, right - left + 1, bottom - top + 1};
}

std::uint32_t bigEndian(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// Why a PNG file may not be decoded, from the size its first chunk claims (the decoder would
// take width x height x 4 bytes on the header's word); empty when it may. Leaves the file at
// its start.
std::string refusedHeader(SDL_RWops* file) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char header[24];
  const bool whole = SDL_RWread(file, header, 1, sizeof header) == sizeof header;
  SDL_RWseek(file, 0, RW_SEEK_SET);
  if (!whole || std::memcmp(header, signature, sizeof signature) != 0) return "not a PNG image";
  if (bigEndian(header + 8) != 13 || std::memcmp(header + 12, "IHDR", 4) != 0) return "not a PNG image";
  const std::uint32_t wide = bigEndian(header + 16), high = bigEndian(header + 20);
  if (wide == 0 || high == 0) return "the image has no pixels";
  if (wide > std::uint32_t(Texture::maxSide) || high > std::uint32_t(Texture::maxSide))
    return "it claims " + std::to_string(wide) + "x" + std::to_string(high) + " pixels, more than " +
           std::to_string(Texture::maxSide) + "x" + std::to_string(Texture::maxSide);
  return "";
}
}  // namespace

std::shared_ptr<Texture> TextureCache::find(const std::string& relativePath) const {
  auto it = textures.find(relativePath);
  return it == textures.end() ? nullptr : it->second;
}

namespace {
// The PNG at `full`, named `name` in log lines and in the texture; null (with one log line)
// when it cannot be opened, is refused by its header or does not decode.
std::shared_ptr<Texture> loadPng(const std::string& full, const std::string& name) {
  ensureMediaLibraries();
  SDL_RWops* file = SDL_RWFromFile(full.c_str(), "rb");
  if (!file) {
    log("texture: %s: cannot load image: the file cannot be opened", name.c_str());
    return nullptr;
  }
  if (const std::string why = refusedHeader(file); !why.empty()) {
    log("texture: %s: cannot load image: %s", name.c_str(), why.c_str());
    SDL_RWclose(file);
    return nullptr;
  }
  SDL_Surface* loaded = IMG_LoadPNG_RW(file);
  SDL_RWclose(file);
  if (!loaded) {
    log("texture: %s: cannot load image: %s", name.c_str(), IMG_GetError());
    return nullptr;
  }
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!converted) {
    log("texture: %s: cannot convert image: %s", name.c_str(), SDL_GetError());
    return nullptr;
  }
  SDL_SetSurfaceBlendMode(converted, SDL_BLENDMODE_BLEND);
  auto data = std::make_unique<TextureData>(converted);
  scanAlpha(converted, data->opaque, data->visible);
  return std::make_shared<Texture>(std::move(data), name);
}
}  // namespace

std::shared_ptr<Texture> TextureCache::addImage(const std::string& relativePath) {
  if (auto found = find(relativePath)) return found;
  if (relativePath.empty()) return nullptr;
  auto texture = loadPng(FileUtils::assetPath(relativePath), relativePath);
  if (texture) textures[relativePath] = texture;
  return texture;
}

std::shared_ptr<Texture> Texture::loadFile(const std::string& path) {
  if (path.empty()) return nullptr;
  return loadPng(path, path);
}

std::size_t TextureCache::removeUnusedTextures() {
  std::size_t removed = 0;
  for (auto it = textures.begin(); it != textures.end();) {
    if (it->second.use_count() == 1) {
      it = textures.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

void TextureCache::removeAll() { textures.clear(); }

}  // namespace engine
