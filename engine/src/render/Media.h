#pragma once
// SDL_image and SDL_ttf start once, on first use, whichever back end runs.

namespace engine {
void ensureMediaLibraries();
}
