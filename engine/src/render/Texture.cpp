#include "engine/Texture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "render/ImageDecoder.h"
#include "render/Media.h"
#include "render/RenderContext.h"

namespace engine {

Texture::Texture(std::unique_ptr<TextureData> data, std::string sourcePath)
    : pixels(std::move(data)), path(std::move(sourcePath)) {}
Texture::~Texture() = default;
int Texture::getPixelsWide() const { return pixels->width; }
int Texture::getPixelsHigh() const { return pixels->height; }
bool Texture::isOnRenderer() const { return pixels->texture != nullptr; }

namespace {
std::uint32_t bigEndian(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::uint32_t bigEndian16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]); }

// The size a JPEG's frame header gives, walking its segments from the start; false when no
// frame header comes before the picture data or within the first 64 KiB.
bool jpegSize(SDL_RWops* file, std::uint32_t& w, std::uint32_t& h) {
  Sint64 at = 2;  // after the start-of-image marker
  while (at < 65536) {
    unsigned char marker[4];
    if (SDL_RWseek(file, at, RW_SEEK_SET) < 0 || SDL_RWread(file, marker, 1, 4) != 4) return false;
    if (marker[0] != 0xff) return false;
    if (marker[1] == 0xff) {  // fill byte before a marker
      ++at;
      continue;
    }
    const unsigned char kind = marker[1];
    if (kind == 0xd8 || kind == 0xd9 || kind == 0xda || (kind >= 0xd0 && kind <= 0xd7) || kind == 0x01) return false;
    const std::uint32_t length = bigEndian16(marker + 2);
    if (length < 2) return false;
    // Frame headers (baseline, progressive, lossless, arithmetic); not DHT (c4), JPG (c8), DAC (cc).
    if (kind >= 0xc0 && kind <= 0xcf && kind != 0xc4 && kind != 0xc8 && kind != 0xcc) {
      unsigned char frame[5];
      if (length < 7 || SDL_RWread(file, frame, 1, 5) != 5) return false;
      h = bigEndian16(frame + 1);
      w = bigEndian16(frame + 3);
      return true;
    }
    at += 2 + Sint64(length);
  }
  return false;
}

// Why an image file may not be decoded, from the size its header claims (the decoder would
// take width x height x 4 bytes on the header's word); empty when it may, with the size in
// `wide` and `high`. PNG always; JPEG too when `jpegToo` (the game's own pictures). Leaves the
// file at its start.
std::string refusedHeader(SDL_RWops* file, bool jpegToo, int& wide, int& high) {
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char header[24];
  const bool whole = SDL_RWread(file, header, 1, sizeof header) == sizeof header;
  std::uint32_t w = 0, h = 0;
  const char* notOne = jpegToo ? "not a PNG or JPEG image" : "not a PNG image";
  if (whole && jpegToo && header[0] == 0xff && header[1] == 0xd8 && header[2] == 0xff) {
    const bool sized = jpegSize(file, w, h);
    SDL_RWseek(file, 0, RW_SEEK_SET);
    if (!sized) return "a JPEG image without a readable frame header";
  } else {
    SDL_RWseek(file, 0, RW_SEEK_SET);
    if (!whole || std::memcmp(header, signature, sizeof signature) != 0) return notOne;
    if (bigEndian(header + 8) != 13 || std::memcmp(header + 12, "IHDR", 4) != 0) return notOne;
    w = bigEndian(header + 16);
    h = bigEndian(header + 20);
  }
  if (w == 0 || h == 0) return "the image has no pixels";
  if (w > std::uint32_t(Texture::maxSide) || h > std::uint32_t(Texture::maxSide))
    return "it claims " + std::to_string(w) + "x" + std::to_string(h) + " pixels, more than " +
           std::to_string(Texture::maxSide) + "x" + std::to_string(Texture::maxSide);
  wide = int(w);
  high = int(h);
  return "";
}
}  // namespace

std::shared_ptr<Texture> TextureCache::find(const std::string& relativePath) const {
  auto it = textures.find(relativePath);
  return it == textures.end() ? nullptr : it->second;
}

namespace {
// Opens the image at `full` (named `name` in log lines) and reads its size from its header;
// null, with one log line unless `quiet`, when it cannot be opened or is refused by its header.
SDL_RWops* openImage(const std::string& full, const std::string& name, bool jpegToo, int& wide, int& high,
                     bool quiet = false) {
  SDL_RWops* file = SDL_RWFromFile(full.c_str(), "rb");
  if (!file) {
    if (!quiet) log("texture: %s: cannot load image: the file cannot be opened", name.c_str());
    return nullptr;
  }
  if (const std::string why = refusedHeader(file, jpegToo, wide, high); !why.empty()) {
    if (!quiet) log("texture: %s: cannot load image: %s", name.c_str(), why.c_str());
    SDL_RWclose(file);
    return nullptr;
  }
  return file;
}
}  // namespace

std::shared_ptr<Texture> TextureCache::addImage(const std::string& relativePath) { return add(relativePath, false); }

std::vector<std::shared_ptr<Texture>> TextureCache::prefetch(const std::vector<std::string>& relativePaths) {
  std::vector<std::shared_ptr<Texture>> held;
  held.reserve(relativePaths.size());
  for (const std::string& name : relativePaths)
    if (auto texture = add(name, true)) held.push_back(std::move(texture));
  return held;
}

std::shared_ptr<Texture> TextureCache::add(const std::string& relativePath, bool quiet) {
  if (auto found = find(relativePath)) {
    // Asked for again (a new board): a picture that let it go draws it again soon.
    found->data().decodeAhead();
    return found;
  }
  if (relativePath.empty()) return nullptr;
  ensureMediaLibraries();
  // Only the header is read here; the pixels are decoded in the background and are there by
  // the time the image is first drawn (sooner, decoded on the spot, if it is drawn at once).
  const std::string full = FileUtils::assetPath(relativePath);
  int wide = 0, high = 0;
  SDL_RWops* file = openImage(full, relativePath, true, wide, high, quiet);
  if (!file) return nullptr;
  SDL_RWclose(file);
  auto origin = std::make_shared<ImageOrigin>();
  origin->file = full;
  origin->name = relativePath;
  origin->jpegToo = true;
  auto job = ImageDecoder::shared().queue(origin, wantedImageScale());
  auto texture = std::make_shared<Texture>(std::make_unique<TextureData>(wide, high, origin, std::move(job)),
                                           relativePath);
  textures[relativePath] = texture;
  return texture;
}

std::shared_ptr<Texture> Texture::loadFile(const std::string& path) {
  if (path.empty()) return nullptr;
  ensureMediaLibraries();
  int wide = 0, high = 0;
  SDL_RWops* file = openImage(path, path, false, wide, high);
  if (!file) return nullptr;
  // The bytes are kept (a few kilobytes of PNG): the file may be replaced or removed while its
  // picture is shown, and the pixels are let go once drawn.
  auto bytes = std::make_shared<std::string>();
  const Sint64 size = SDL_RWsize(file);
  if (size > 0) {
    bytes->resize(std::size_t(size));
    if (SDL_RWread(file, bytes->data(), 1, bytes->size()) != bytes->size()) bytes->clear();
  }
  SDL_RWclose(file);
  if (bytes->empty()) {
    log("texture: %s: cannot load image: the file cannot be read", path.c_str());
    return nullptr;
  }
  auto origin = std::make_shared<ImageOrigin>();
  origin->bytes = std::move(bytes);
  origin->name = path;
  // Decoded now: a file that is not a picture after all gives null, as its caller expects.
  DecodedImage image = decodeImage(*origin);
  if (!image.surface) {
    log("texture: %s: %s", path.c_str(), image.error.c_str());
    return nullptr;
  }
  auto data = std::make_unique<TextureData>(image.surface);
  data->opaque = image.opaque;
  data->visible = image.visible;
  data->origin = std::move(origin);
  return std::make_shared<Texture>(std::move(data), path);
}

std::vector<std::shared_ptr<Texture>> TextureCache::decodedAndWaiting() const {
  std::vector<std::shared_ptr<Texture>> ready;
  for (const auto& [name, texture] : textures)
    if (texture->data().decodedAndWaiting()) ready.push_back(texture);
  return ready;
}

std::size_t uploadDecodedImages(SDL_Renderer* renderer, std::uint64_t generation, float scale, double seconds) {
  const Uint64 start = SDL_GetPerformanceCounter();
  const auto budget = Uint64(seconds * double(SDL_GetPerformanceFrequency()));
  std::size_t uploaded = 0;
  for (const auto& texture : TextureCache::shared().decodedAndWaiting()) {
    texture->data().textureFor(renderer, generation, scale);
    ++uploaded;
    if (SDL_GetPerformanceCounter() - start >= budget) break;
  }
  return uploaded;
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
