#include "render/RenderContext.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "engine/Log.h"

namespace engine {

namespace {
std::uint64_t generationCounter = 0;
// Never destroyed: textures held by a static or by the engine context are released at exit,
// after statics built later than them (such as this set) would be gone.
std::set<std::uint64_t>& liveGenerations() {
  static auto* live = new std::set<std::uint64_t>;
  return *live;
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
  if (surface) SDL_FreeSurface(surface);
}

bool TextureData::havePixels(float wanted) {
  if (surface && scale > wanted && origin) {
    // Decoded larger than this output needs (before its size was known): shrunk now, or,
    // with no memory for a copy, drawn as it is (`scale` says what the copy is for; drawing
    // goes by its own size).
    if (SDL_Surface* smaller = shrinkImage(surface, scaledSide(width, wanted), scaledSide(height, wanted))) {
      SDL_FreeSurface(surface);
      surface = smaller;
    }
    scale = wanted;
  }
  if (surface && (scale == wanted || !origin)) return true;
  if (surface) {
    // Fewer pixels than this output shows (a window made larger): decoded again.
    SDL_FreeSurface(surface);
    surface = nullptr;
  }
  if (failed || !origin) return false;
  DecodedImage image = pending ? ImageDecoder::shared().finish(*pending) : decodeImage(*origin, wanted);
  pending.reset();
  if (!image.surface || image.fileWidth != width || image.fileHeight != height) {
    if (image.surface) {
      image.error = "cannot load image: it is " + std::to_string(image.fileWidth) + "x" +
                    std::to_string(image.fileHeight) + " pixels now, not " + std::to_string(width) + "x" +
                    std::to_string(height);
      SDL_FreeSurface(image.surface);
    }
    log("texture: %s: %s", origin->name.c_str(), image.error.c_str());
    failed = true;
    return false;
  }
  surface = image.surface;
  scale = image.scale;
  opaque = image.opaque;
  visible = image.visible;
  // A decode asked for at another scale: shrunk, or decoded again, to this one.
  return scale == wanted || havePixels(wanted);
}

bool TextureData::decodedAndWaiting() {
  return pending && !surface && !failed && ImageDecoder::shared().isDone(*pending);
}

void TextureData::letGoOfCopy() {
  if (!origin || !texture) return;
  if (isLiveGeneration(generation)) SDL_DestroyTexture(texture);
  texture = nullptr;
  letGo = true;
}

void TextureData::decodeAhead() {
  if (letGo && !texture && !surface && !pending && !failed && origin)
    pending = ImageDecoder::shared().queue(origin, wantedImageScale());
}

SDL_Texture* TextureData::textureFor(SDL_Renderer* renderer, std::uint64_t live, float wanted) {
  // Pixels made in memory are drawn as they were made.
  if (!origin) wanted = 1;
  if (texture && generation == live && scale == wanted) return texture;
  // Another renderer's copy, or one at another scale: freed while its renderer lives; a
  // retired renderer took its copies along.
  if (texture && isLiveGeneration(generation)) SDL_DestroyTexture(texture);
  texture = nullptr;
  generation = live;
  if (!havePixels(wanted)) return nullptr;
  texture = SDL_CreateTextureFromSurface(renderer, surface);
  blend = SDL_BLENDMODE_BLEND;
  if (!texture) return nullptr;
  textureWidth = surface->w;
  textureHeight = surface->h;
  letGo = false;
  countImageUpload();
  SDL_SetTextureBlendMode(texture, blend);
  // The renderer holds the picture now; a file's pixels can be had again when needed.
  if (origin) {
    SDL_FreeSurface(surface);
    surface = nullptr;
  }
  return texture;
}

DesignFit fitDesign(int outputWidth, int outputHeight, Size design) {
  DesignFit fit;
  const float w = float(std::max(outputWidth, 1)), h = float(std::max(outputHeight, 1));
  fit.width = w;
  fit.height = h;
  if (!(design.width > 0) || !(design.height > 0)) return fit;
  fit.scaleX = w / design.width;
  fit.scaleY = h / design.height;
  const float shape = (w / h) / (design.width / design.height);
  if (std::fabs(shape - 1) <= kExactFitTolerance) return fit;
  // One scale for both sides; the side that fits is exact, the other is rounded to whole
  // pixels so the bars have sharp edges.
  const float scale = std::min(fit.scaleX, fit.scaleY);
  fit.width = fit.scaleX <= fit.scaleY ? w : std::max(1.0f, std::round(design.width * scale));
  fit.height = fit.scaleX <= fit.scaleY ? std::max(1.0f, std::round(design.height * scale)) : h;
  fit.left = std::floor((w - fit.width) / 2);
  fit.top = std::floor((h - fit.height) / 2);
  fit.scaleX = fit.width / design.width;
  fit.scaleY = fit.height / design.height;
  fit.letterboxed = true;
  return fit;
}

float imageScaleFor(const DesignFit& fit) {
  const float scale = std::min(fit.scaleX, fit.scaleY);
  return std::isfinite(scale) ? std::clamp(scale, 0.5f, 1.0f) : 1.0f;
}

std::optional<Vec2> outputToDesign(const DesignFit& fit, Size design, float x, float y) {
  const float dx = x - fit.left, dy = y - fit.top;
  if (!(dx >= 0 && dy >= 0 && dx <= fit.width && dy <= fit.height)) return std::nullopt;
  return Vec2(dx / fit.scaleX, design.height - dy / fit.scaleY);
}

Vec2 outputToDesignClamped(const DesignFit& fit, Size design, float x, float y) {
  const float dx = std::clamp(x - fit.left, 0.0f, fit.width), dy = std::clamp(y - fit.top, 0.0f, fit.height);
  return {dx / fit.scaleX, design.height - dy / fit.scaleY};
}

RenderContext::RenderContext(SDL_Renderer* r, std::uint64_t rendererGeneration, int outputWidth, int outputHeight,
                             Size design, bool keepsLastFrame)
    : renderer(r),
      generation(rendererGeneration),
      width(outputWidth),
      height(outputHeight),
      area(fitDesign(outputWidth, outputHeight, design)),
      keeps(keepsLastFrame) {
  heldScale = imageScaleFor(area);
  setWantedImageScale(heldScale);
  areaPixels = SDL_Rect{int(area.left), int(area.top), int(area.width), int(area.height)};
  toScreen = Affine{area.scaleX, 0, 0, -area.scaleY, area.left, area.top + area.height};
  setBaseClip();
}

void RenderContext::setBaseClip() {
  clipping = area.letterboxed || limited;
  if (limited && area.letterboxed) {
    if (!SDL_IntersectRect(&limit, &areaPixels, &clipNow)) clipNow = SDL_Rect{0, 0, 0, 0};
  } else {
    clipNow = limited ? limit : areaPixels;
  }
  if (measuring) return;
  SDL_RenderSetClipRect(renderer, clipping ? &clipNow : nullptr);
}

void RenderContext::limitTo(const SDL_Rect* part) {
  limited = part != nullptr;
  if (part) limit = *part;
  clipDepth = 0;
  setBaseClip();
}

void RenderContext::reapplyClip() {
  if (measuring) return;
  SDL_RenderSetClipRect(renderer, clipping ? &clipNow : nullptr);
}

bool RenderContext::admit(const Rect& box) { return admit(box.minX(), box.minY(), box.maxX(), box.maxY()); }

bool RenderContext::admit(float x0, float y0, float x1, float y1) {
  if (!(x1 > x0 && y1 > y0)) return false;
  drawn.add(x0, y0, x1, y1);
  if (measuring) return false;
  // Left out when the clip hides it all: a frame that redraws a small part of the output then
  // costs what that part shows, not what every image would.
  if (clipping && !offscreen &&
      (x1 <= float(clipNow.x) || y1 <= float(clipNow.y) || x0 >= float(clipNow.x + clipNow.w) ||
       y0 >= float(clipNow.y + clipNow.h))) {
    ++skipped;
    return false;
  }
  ++calls;
  return true;
}

void RenderContext::drawTexture(TextureData& data, const Rect& src, bool rotated, const Affine& m, const Rect& local,
                                Color3B tint, std::uint8_t opacity) {
  if (opacity == 0 || local.size.width <= 0 || local.size.height <= 0) return;
  // Counted even where the clip hides it: the image is on the output, only not in this part.
  if (const std::uint64_t frame = stampOfDrawing()) data.shownAt = frame;
  const float x0 = local.minX(), x1 = local.maxX(), y0 = local.minY(), y1 = local.maxY();
  const Rect box = m.applyToBounds(local);
  // Measured with a list of images, the copy is worked out as drawing would, to list only the
  // images a cut part would give otherwise than the whole image (below).
  const bool listing = measuring && images;
  if (!admit(box) && !listing) return;
  // A copy not on the renderer yet, or held at another scale, is made again when drawn: its
  // pixels are not known here, and it is listed as one a cut would change.
  const bool current = data.texture && data.generation == generation && data.scale == (data.origin ? heldScale : 1.0f);
  if (listing && (rotated || m.b != 0 || m.c != 0 || !current)) {
    images->push_back(DrawnArea{box.minX(), box.minY(), box.maxX(), box.maxY()});
    return;
  }
  SDL_Texture* texture = listing ? data.texture : data.textureFor(renderer, generation, heldScale);
  if (!texture) return;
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
    if (data.textureWidth != data.width || data.textureHeight != data.height) {
      // Held smaller than the image: the rectangle in the copy's pixels, widened to whole
      // pixels, and the destination widened by as much so the image lands where it did.
      const float kx = float(data.textureWidth) / float(data.width), ky = float(data.textureHeight) / float(data.height);
      const float u0 = float(s.x) * kx, u1 = float(s.x + s.w) * kx, v0 = float(s.y) * ky, v1 = float(s.y + s.h) * ky;
      const int i0 = std::max(0, int(std::floor(u0 + 1e-3f))), i1 = std::min(data.textureWidth, int(std::ceil(u1 - 1e-3f)));
      const int j0 = std::max(0, int(std::floor(v0 + 1e-3f))), j1 = std::min(data.textureHeight, int(std::ceil(v1 - 1e-3f)));
      if (i1 <= i0 || j1 <= j0) return;
      const float perU = dst.w / (u1 - u0), perV = dst.h / (v1 - v0);
      dst.x -= ((flip & SDL_FLIP_HORIZONTAL) ? float(i1) - u1 : u0 - float(i0)) * perU;
      dst.y -= ((flip & SDL_FLIP_VERTICAL) ? float(j1) - v1 : v0 - float(j0)) * perV;
      dst.w = float(i1 - i0) * perU;
      dst.h = float(j1 - j0) * perV;
      s = SDL_Rect{i0, j0, i1 - i0, j1 - j0};
    }
    if (listing) {
      // SDL's software renderer takes the destination's whole pixels: one as large as the
      // source is a copy pixel for pixel, the same cut anywhere. A scaled image cut by the clip
      // is sampled otherwise than the whole image.
      if (int(dst.w) != s.w || int(dst.h) != s.h)
        images->push_back(DrawnArea{box.minX(), box.minY(), box.maxX(), box.maxY()});
      return;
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
  const float tw = float(data.width), th = float(data.height);
  const float sx = src.origin.x, sy = src.origin.y, sw = src.size.width, sh = src.size.height;
  // Texture coordinates, in pixels, of the image's top-left corner and its steps along the
  // image's width and height.
  SDL_FPoint uv0, uvAcross, uvDown;
  if (!rotated) {
    uv0 = {sx, sy};
    uvAcross = {sw, 0};
    uvDown = {0, sh};
  } else {
    // Stored turned clockwise: the region is sh wide and sw high.
    uv0 = {sx + sh, sy};
    uvAcross = {0, sw};
    uvDown = {-sh, 0};
  }
  const Vec2 origin = m.apply({x0, y1});
  const Vec2 across = m.apply({x1, y1}) - origin, down = m.apply({x0, y0}) - origin;
  const float area = std::fabs(across.x * down.y - across.y * down.x);
  if (!(area >= 1e-3f) || !std::isfinite(area)) return;
  // SDL's software triangles work out each pixel's texture position in 32-bit integers, as
  // (twice the triangle's area in quarter pixels) x (texture coordinate): past 2^31 the
  // position wraps and the read lands outside the image (a crash for a full-screen picture
  // turned by any angle). The image is cut into a grid of cells small enough to stay well
  // below that, and only the cells that reach the output are drawn.
  const double limit = double(1 << 29);
  const double need = double(area) * 4.0 * double(std::max(tw, th)) / limit;
  const int cells = need <= 1 ? 1 : int(std::min(std::ceil(std::sqrt(need)), 65536.0));
  // The output's corners in image fractions (0..1 across and down) bound the cells to draw.
  const float det = across.x * down.y - across.y * down.x;
  float s0 = 1, s1 = 0, t0 = 1, t1 = 0;
  for (const Vec2 corner : {Vec2(0, 0), Vec2(float(width), 0), Vec2(0, float(height)),
                            Vec2(float(width), float(height))}) {
    const Vec2 d = corner - origin;
    const float s = (d.x * down.y - d.y * down.x) / det, t = (across.x * d.y - across.y * d.x) / det;
    s0 = std::min(s0, s);
    s1 = std::max(s1, s);
    t0 = std::min(t0, t);
    t1 = std::max(t1, t);
  }
  // Only the image's own 0..1 counts; a far corner of a sliver can lie past what an int holds.
  s0 = std::max(s0, 0.0f);
  s1 = std::min(s1, 1.0f);
  t0 = std::max(t0, 0.0f);
  t1 = std::min(t1, 1.0f);
  const int i0 = int(std::floor(s0 * cells)), i1 = int(std::ceil(s1 * cells));
  const int j0 = int(std::floor(t0 * cells)), j1 = int(std::ceil(t1 * cells));
  if (i0 >= i1 || j0 >= j1) return;
  const SDL_Color c{tint.r, tint.g, tint.b, opacity};
  const auto corner = [&](int i, int j) {
    const float s = float(i) / float(cells), t = float(j) / float(cells);
    const SDL_FPoint at{origin.x + s * across.x + t * down.x, origin.y + s * across.y + t * down.y};
    const SDL_FPoint uv{(uv0.x + s * uvAcross.x + t * uvDown.x) / tw, (uv0.y + s * uvAcross.y + t * uvDown.y) / th};
    return SDL_Vertex{at, c, uv};
  };
  vertices.clear();
  indices.clear();
  if (cells == 1) {
    // The whole image as two triangles sharing an edge, as it always was.
    for (const auto& [i, j] : {std::pair(0, 0), std::pair(1, 0), std::pair(0, 1), std::pair(1, 1)})
      vertices.push_back(corner(i, j));
    indices = {0, 1, 2, 1, 3, 2};
  } else {
    // Every triangle of the grid gets vertices of its own: the software renderer takes two
    // triangles that share vertices for one rectangle and, across cells, gets it wrong.
    for (int j = j0; j < j1; ++j)
      for (int i = i0; i < i1; ++i)
        for (const auto& [di, dj] : {std::pair(0, 0), std::pair(1, 0), std::pair(0, 1), std::pair(1, 0),
                                     std::pair(1, 1), std::pair(0, 1)}) {
          indices.push_back(int(vertices.size()));
          vertices.push_back(corner(i + di, j + dj));
        }
  }
  SDL_SetTextureColorMod(texture, 255, 255, 255);
  SDL_SetTextureAlphaMod(texture, 255);
  if (data.blend != SDL_BLENDMODE_BLEND) {
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    data.blend = SDL_BLENDMODE_BLEND;
  }
  SDL_RenderGeometry(renderer, texture, vertices.data(), int(vertices.size()), indices.data(), int(indices.size()));
}

void RenderContext::fillRect(const Affine& m, const Rect& local, Color4B colour) {
  if (colour.a == 0) return;
  const float x0 = local.minX(), x1 = local.maxX(), y0 = local.minY(), y1 = local.maxY();
  const Vec2 corners[4] = {m.apply({x0, y1}), m.apply({x1, y1}), m.apply({x0, y0}), m.apply({x1, y0})};
  if (!admit(m.applyToBounds(local))) return;
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  if (m.b == 0 && m.c == 0) {
    const Vec2 p0 = m.apply({x0, y1}), p1 = m.apply({x1, y0});
    SDL_FRect r{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)};
    SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
    SDL_RenderFillRectF(renderer, &r);
    return;
  }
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
  // Within the clip already set: a node's, or else the design area.
  const SDL_Rect* outer = clipDepth > 0 ? &clips[clipDepth - 1] : clipping ? &clipNow : nullptr;
  if (outer) {
    SDL_Rect out;
    if (!SDL_IntersectRect(&r, outer, &out)) out = SDL_Rect{0, 0, 0, 0};
    r = out;
  }
  if (clipDepth < 16) clips[clipDepth++] = r;
  clipNow = r;
  clipping = true;
  if (!measuring) SDL_RenderSetClipRect(renderer, &r);
}

void RenderContext::popClip() {
  if (clipDepth > 0) --clipDepth;
  if (clipDepth > 0) {
    clipNow = clips[clipDepth - 1];
    clipping = true;
    if (!measuring) SDL_RenderSetClipRect(renderer, &clipNow);
  } else {
    setBaseClip();
  }
}

}  // namespace engine
