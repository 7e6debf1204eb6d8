// png_check FILE WIDTH HEIGHT: decodes a picture the program saved and checks that it has the
// given size and shows something (a blank or single-colour frame fails). Prints what it found.

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <unordered_map>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: png_check FILE WIDTH HEIGHT\n");
    return 2;
  }
  SDL_Surface* loaded = IMG_Load(argv[1]);
  if (!loaded) {
    std::fprintf(stderr, "%s: cannot decode: %s\n", argv[1], IMG_GetError());
    return 1;
  }
  SDL_Surface* picture = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!picture) {
    std::fprintf(stderr, "%s: cannot convert: %s\n", argv[1], SDL_GetError());
    return 1;
  }
  std::unordered_map<Uint32, long> colours;
  for (int y = 0; y < picture->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(picture->pixels) + y * picture->pitch);
    for (int x = 0; x < picture->w; ++x) ++colours[row[x]];
  }
  long commonest = 0;
  for (const auto& entry : colours) commonest = std::max(commonest, entry.second);
  const long pixels = long(picture->w) * picture->h;
  const double share = pixels ? 100.0 * double(commonest) / double(pixels) : 100.0;
  std::printf("%s: %dx%d, %zu colours, the commonest covers %.1f%%\n", argv[1], picture->w, picture->h,
              colours.size(), share);
  const bool rightSize = picture->w == std::atoi(argv[2]) && picture->h == std::atoi(argv[3]);
  SDL_FreeSurface(picture);
  if (!rightSize) {
    std::fprintf(stderr, "%s: expected %sx%s\n", argv[1], argv[2], argv[3]);
    return 1;
  }
  // A drawn screen has pictures and lettering: many colours, none covering nearly all of it.
  if (colours.size() < 16 || share > 95.0) {
    std::fprintf(stderr, "%s: the picture is blank\n", argv[1]);
    return 1;
  }
  return 0;
}
