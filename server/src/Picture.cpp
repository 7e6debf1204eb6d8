/*
 * Draws a picture pixel by pixel from a seed and packs it as a PNG in memory. A CRC-32 of the seed
 * picks the hue, so the same seed and pattern give the same pixels; zlib then packs the rows, and
 * chunk frames the three parts in the order PNG requires.
 */
#include "Picture.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>

namespace nibblebox::server {
namespace {

void put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// The length counts the data alone, while the CRC covers type and data, so both are joined before
// the sum.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

struct Colour {
  double r, g, b;
};

// `light` is the floor of each channel. Hue 0.5 at light 0.25 gives red 0.25, green and blue 0.7.
Colour fromHue(double hue, double light) {
  const double h = std::fmod(hue, 1.0) * 6;
  const double x = 1 - std::fabs(std::fmod(h, 2.0) - 1);
  Colour c{0, 0, 0};
  if (h < 1) c = {1, x, 0};
  else if (h < 2) c = {x, 1, 0};
  else if (h < 3) c = {0, 1, x};
  else if (h < 4) c = {0, x, 1};
  else if (h < 5) c = {x, 0, 1};
  else c = {1, 0, x};
  return {light + (1 - light) * c.r * 0.6, light + (1 - light) * c.g * 0.6, light + (1 - light) * c.b * 0.6};
}

}  // namespace

std::string drawPicture(const std::string& seed, int pattern) {
  const uint32_t hash = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(seed.data()), static_cast<uInt>(seed.size())));
  const double hue = (hash % 360) / 360.0;
  const Colour ground = fromHue(hue, 0.25), figure = fromHue(hue + 0.5, 0.65), stripe = fromHue(hue + 0.1, 0.4);
  const int n = pictureSize;
  std::string raw;
  raw.reserve(static_cast<size_t>(n * (n * 3 + 1)));
  for (int y = 0; y < n; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < n; ++x) {
      // Diagonal bands: with pattern 1 they are 12 pixels wide, ground for x + y from 0 to 11,
      // stripe from 12 to 23.
      Colour c = pattern && ((x + y) / (8 + pattern * 4)) % 2 ? stripe : ground;
      const double hx = x - n * 0.5, hy = y - n * 0.4;
      // The shoulders are a circle centred on the bottom edge, so just its upper half shows.
      const double sx = (x - n * 0.5) / (n * 0.36), sy = (y - n * 1.0) / (n * 0.36);
      if (hx * hx + hy * hy < (n * 0.19) * (n * 0.19) || sx * sx + sy * sy < 1) c = figure;
      for (double channel : {c.r, c.g, c.b}) raw += static_cast<char>(std::lround(channel * 255));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  packed.resize(packedSize);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, static_cast<uint32_t>(n));
  put32(header, static_cast<uint32_t>(n));
  // The explicit length keeps the zero bytes, which would otherwise end the string.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace nibblebox::server
