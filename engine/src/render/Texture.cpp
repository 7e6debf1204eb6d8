#include "engine/Texture.h"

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
bool isOpaque(SDL_Surface* s) {
  SDL_LockSurface(s);
  bool opaque = true;
  for (int y = 0; y < s->h && opaque; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x)
      if ((row[x] >> 24) != 0xff) {
        opaque = false;
        break;
      }
  }
  SDL_UnlockSurface(s);
  return opaque;
}
}  // namespace

TextureCache& TextureCache::shared() {
  static TextureCache cache;
  return cache;
}

std::shared_ptr<Texture> TextureCache::find(const std::string& relativePath) const {
  auto it = textures.find(relativePath);
  return it == textures.end() ? nullptr : it->second;
}

std::shared_ptr<Texture> TextureCache::addImage(const std::string& relativePath) {
  if (auto found = find(relativePath)) return found;
  if (relativePath.empty()) return nullptr;
  ensureMediaLibraries();
  const std::string full = FileUtils::assetPath(relativePath);
  SDL_Surface* loaded = IMG_Load(full.c_str());
  if (!loaded) {
    log("texture: %s: cannot load image: %s", relativePath.c_str(), IMG_GetError());
    return nullptr;
  }
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!converted) {
    log("texture: %s: cannot convert image: %s", relativePath.c_str(), SDL_GetError());
    return nullptr;
  }
  SDL_SetSurfaceBlendMode(converted, SDL_BLENDMODE_BLEND);
  auto data = std::make_unique<TextureData>(converted);
  data->opaque = isOpaque(converted);
  auto texture = std::make_shared<Texture>(std::move(data), relativePath);
  textures[relativePath] = texture;
  return texture;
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
