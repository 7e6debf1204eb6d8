#include "render/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace engine {

namespace {
std::uint64_t generationCounter = 0;
std::set<std::uint64_t>& liveGenerations() {
  static std::set<std::uint64_t> live;
  return live;
}
}  // namespace

std::uint64_t newRendererGeneration() {
  liveGenerations().insert(++generationCounter);
  return generationCounter;
}
void retireRendererGeneration(std::uint64_t generation) { liveGenerations().erase(generation); }
bool isLiveGeneration(std::uint64_t generation) { return liveGenerations().count(generation) != 0; }

TextureData::~TextureData() {
  if (texture && isLiveGeneration(generation)) SDL_DestroyTexture(texture);
  SDL_FreeSurface(surface);
}

SDL_Texture* TextureData::textureFor(SDL_Renderer* renderer, std::uint64_t live) {
  if (texture && generation == live) return texture;
  // Another renderer's copy: free it while that renderer lives; a retired one took it along.
  if (texture && isLiveGeneration(generation)) SDL_DestroyTexture(texture);
  texture = SDL_CreateTextureFromSurface(renderer, surface);
  generation = live;
  blend = SDL_BLENDMODE_BLEND;
  if (texture) SDL_SetTextureBlendMode(texture, blend);
  return texture;
}

RenderContext::RenderContext(SDL_Renderer* r, std::uint64_t rendererGeneration, int outputWidth, int outputHeight,
                             Size design)
    : renderer(r), generation(rendererGeneration), width(outputWidth), height(outputHeight) {
  const float sx = design.width > 0 ? outputWidth / design.width : 1;
  const float sy = design.height > 0 ? outputHeight / design.height : 1;
  toScreen = Affine{sx, 0, 0, -sy, 0, float(outputHeight)};
}

void RenderContext::drawTexture(TextureData& data, const Rect& src, bool rotated, const Affine& m, const Rect& local,
                                Color3B tint, std::uint8_t opacity) {
  if (opacity == 0 || local.size.width <= 0 || local.size.height <= 0) return;
  SDL_Texture* texture = data.textureFor(renderer, generation);
  if (!texture) return;
  const float x0 = local.minX(), x1 = local.maxX(), y0 = local.minY(), y1 = local.maxY();
  if (!rotated && m.b == 0 && m.c == 0) {
    // Axis-aligned: the cheap copy, flipped when a scale is negative.
    const Vec2 p0 = m.apply({x0, y1}), p1 = m.apply({x1, y0});
    SDL_FRect dst{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)};
    SDL_Rect s{int(src.origin.x), int(src.origin.y), int(src.size.width), int(src.size.height)};
    int flip = SDL_FLIP_NONE;
    if (m.a < 0) flip |= SDL_FLIP_HORIZONTAL;
    if (m.d > 0) flip |= SDL_FLIP_VERTICAL;
    // Draw only the part of the source that shows, at the matching part of the destination.
    SDL_Rect shown;
    if (!SDL_IntersectRect(&s, &data.visible, &shown)) return;
    if (shown.w != s.w || shown.h != s.h) {
      const float kx = dst.w / float(s.w), ky = dst.h / float(s.h);
      const int fromLeft = (flip & SDL_FLIP_HORIZONTAL) ? (s.x + s.w) - (shown.x + shown.w) : shown.x - s.x;
      const int fromTop = (flip & SDL_FLIP_VERTICAL) ? (s.y + s.h) - (shown.y + shown.h) : shown.y - s.y;
      dst = SDL_FRect{dst.x + fromLeft * kx, dst.y + fromTop * ky, shown.w * kx, shown.h * ky};
      s = shown;
    }
    SDL_SetTextureColorMod(texture, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(texture, opacity);
    // An opaque image at full opacity is a plain copy: much cheaper in software.
    const SDL_BlendMode mode = data.opaque && opacity == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
    if (mode != data.blend) {
      SDL_SetTextureBlendMode(texture, mode);
      data.blend = mode;
    }
    SDL_RenderCopyExF(renderer, texture, &s, &dst, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
    return;
  }
  const float tw = float(data.surface->w), th = float(data.surface->h);
  const float sx = src.origin.x, sy = src.origin.y, sw = src.size.width, sh = src.size.height;
  // Texture coordinates of the image's corners: top-left, top-right, bottom-left, bottom-right.
  SDL_FPoint uv[4];
  if (!rotated) {
    uv[0] = {sx / tw, sy / th};
    uv[1] = {(sx + sw) / tw, sy / th};
    uv[2] = {sx / tw, (sy + sh) / th};
    uv[3] = {(sx + sw) / tw, (sy + sh) / th};
  } else {
    // Stored turned clockwise: the region is sh wide and sw high.
    uv[0] = {(sx + sh) / tw, sy / th};
    uv[1] = {(sx + sh) / tw, (sy + sw) / th};
    uv[2] = {sx / tw, sy / th};
    uv[3] = {sx / tw, (sy + sw) / th};
  }
  const Vec2 corners[4] = {m.apply({x0, y1}), m.apply({x1, y1}), m.apply({x0, y0}), m.apply({x1, y0})};
  const SDL_Color c{tint.r, tint.g, tint.b, opacity};
  SDL_Vertex v[4];
  for (int i = 0; i < 4; ++i) v[i] = SDL_Vertex{{corners[i].x, corners[i].y}, c, uv[i]};
  static const int indices[6] = {0, 1, 2, 1, 3, 2};
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
  if (data.blend != SDL_BLENDMODE_BLEND) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    data.blend = SDL_BLENDMODE_BLEND;
  }
  SDL_RenderGeometry(renderer, texture, v, 4, indices, 6);
}

void RenderContext::fillRect(const Affine& m, const Rect& local, Color4B colour) {
  if (colour.a == 0) return;
  const float x0 = local.minX(), x1 = local.maxX(), y0 = local.minY(), y1 = local.maxY();
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  if (m.b == 0 && m.c == 0) {
    const Vec2 p0 = m.apply({x0, y1}), p1 = m.apply({x1, y0});
    SDL_FRect r{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)};
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    SDL_RenderFillRectF(renderer, &r);
    return;
  }
  const Vec2 corners[4] = {m.apply({x0, y1}), m.apply({x1, y1}), m.apply({x0, y0}), m.apply({x1, y0})};
  const SDL_Color c{colour.r, colour.g, colour.b, colour.a};
  SDL_Vertex v[4];
  for (int i = 0; i < 4; ++i) v[i] = SDL_Vertex{{corners[i].x, corners[i].y}, c, {0, 0}};
  static const int indices[6] = {0, 1, 2, 1, 3, 2};
  SDL_RenderGeometry(renderer, nullptr, v, 4, indices, 6);
}

void RenderContext::pushClip(const Affine& m, const Rect& local) {
  const Vec2 corners[4] = {m.apply({local.minX(), local.minY()}), m.apply({local.maxX(), local.minY()}),
                           m.apply({local.minX(), local.maxY()}), m.apply({local.maxX(), local.maxY()})};
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (auto& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  SDL_Rect r{int(std::floor(x0)), int(std::floor(y0)), int(std::ceil(x1) - std::floor(x0)),
             int(std::ceil(y1) - std::floor(y0))};
  if (clipDepth > 0) {
    SDL_Rect out;
    if (!SDL_IntersectRect(&r, &clips[clipDepth - 1], &out)) out = SDL_Rect{0, 0, 0, 0};
    r = out;
  }
  if (clipDepth < 16) clips[clipDepth++] = r;
  SDL_RenderSetClipRect(renderer, &r);
}

void RenderContext::popClip() {
  if (clipDepth > 0) --clipDepth;
  if (clipDepth > 0)
    SDL_RenderSetClipRect(renderer, &clips[clipDepth - 1]);
  else
    SDL_RenderSetClipRect(renderer, nullptr);
}

}  // namespace engine
