#pragma once
// Drawing onto an SDL renderer, shared by both back ends (the window's renderer, or a software
// renderer on an off-screen surface). Node space is design units with y up; the context maps
// the design area onto the whole output, x and y scaled independently.

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "engine/Geometry.h"

namespace engine {

// Pixels of a texture, and its copy on the renderer it was last drawn with.
struct TextureData {
  explicit TextureData(SDL_Surface* pixels) : surface(pixels), visible{0, 0, pixels->w, pixels->h} {}
  ~TextureData();
  SDL_Texture* textureFor(SDL_Renderer* renderer, std::uint64_t generation);
  SDL_Surface* surface = nullptr;  // owned; never null
  SDL_Texture* texture = nullptr;  // owned while `generation` is the live renderer's
  std::uint64_t generation = 0;
  bool opaque = false;  // every pixel fully opaque: drawn without blending when not faded
  // The part of the image that is not fully transparent, in surface pixels (the whole image
  // unless a scan found less; empty when nothing shows). Only that part is drawn: a mostly
  // empty image costs what it shows.
  SDL_Rect visible;
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;  // mode last set on `texture`
};

// Each renderer a back end creates gets a generation of its own, retired when the renderer is
// destroyed: textures made on a retired one went with it and are simply remade.
std::uint64_t newRendererGeneration();
void retireRendererGeneration(std::uint64_t generation);
bool isLiveGeneration(std::uint64_t generation);

class RenderContext {
 public:
  RenderContext(SDL_Renderer* renderer, std::uint64_t generation, int outputWidth, int outputHeight, Size design);
  SDL_Renderer* sdl() const { return renderer; }
  // Design space (y up) to output pixels (y down).
  const Affine& designToScreen() const { return toScreen; }

  // Draws `source` (texture pixels, origin top-left; stored turned clockwise when rotated)
  // over `local` (node space) through `nodeToScreen`.
  void drawTexture(TextureData& texture, const Rect& source, bool rotated, const Affine& nodeToScreen,
                   const Rect& local, Color3B tint, std::uint8_t opacity);
  void fillRect(const Affine& nodeToScreen, const Rect& local, Color4B colour);
  // Clip to the screen bounds of a node-space rectangle, within any clip already set.
  void pushClip(const Affine& nodeToScreen, const Rect& local);
  void popClip();

 private:
  SDL_Renderer* renderer;
  std::uint64_t generation;
  int width, height;
  Affine toScreen;
  SDL_Rect clips[16];
  int clipDepth = 0;
  std::vector<SDL_Vertex> vertices;  // a turned image's grid, kept between draws
  std::vector<int> indices;
};

}  // namespace engine
