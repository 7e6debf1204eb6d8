/*
 * Brings up image and text support; failures are logged, not returned, so callers carry on
 * regardless.
 */
#include "render/Media.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include "engine/Log.h"

namespace engine {

void ensureMediaLibraries() {
  static bool started = false;
  if (started) return;
  // Set before the attempts, so a failed start is neither retried nor logged again.
  started = true;
  const int got = IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  if ((got & IMG_INIT_PNG) == 0) log("media: PNG support unavailable: %s", IMG_GetError());
  if ((got & IMG_INIT_JPG) == 0) log("media: JPEG support unavailable: %s", IMG_GetError());
  if (TTF_Init() != 0) log("media: TrueType text unavailable: %s", TTF_GetError());
}

}  // namespace engine
