#pragma once
// Drawing onto an SDL renderer, shared by both back ends (the window's renderer, or a software
// renderer on an off-screen surface). Node space is design units with y up; the context maps
// the design area onto the output as fitDesign says: the whole output for a screen of about
// the design's shape, else the largest undistorted area in the middle, with dark bars beside.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/Geometry.h"
#include "engine/Node.h"
#include "render/ImageDecoder.h"

namespace engine {

// Pixels of a texture, and its copy on the renderer it was last drawn with. An image read from
// a file comes as a decode in the background and lets its pixels go once the renderer has its
// copy: a new renderer gets them decoded again from where they came from. Pixels made in
// memory (a label's text) have nowhere to come from again and are kept. An image from a file
// is held at the scale of the output it is drawn on (at most its own size): its width, height
// and the rectangles drawn from it stay in the image's own pixels.
struct TextureData {
  explicit TextureData(SDL_Surface* pixels)
      : surface(pixels), width(pixels->w), height(pixels->h), visible{0, 0, pixels->w, pixels->h} {}
  // Pixels still to come from `origin`: decoding (`decode`, when given) or not asked for yet.
  TextureData(int wide, int high, std::shared_ptr<const ImageOrigin> from, std::shared_ptr<ImageDecoder::Job> decode)
      : width(wide), height(high), visible{0, 0, wide, high}, origin(std::move(from)), pending(std::move(decode)) {}
  ~TextureData();
  TextureData(const TextureData&) = delete;
  TextureData& operator=(const TextureData&) = delete;
  // The renderer's copy, at `scale` of the image's size when the image can be read again
  // from its file (made again, from the file, at another scale).
  SDL_Texture* textureFor(SDL_Renderer* renderer, std::uint64_t generation, float scale);
  // Whether a background decode is waiting to be uploaded.
  bool decodedAndWaiting();
  // Frees the renderer's copy of an image that can be decoded again from its file; the next
  // draw decodes it again (or the decode decodeAhead asked for).
  void letGoOfCopy();
  // An image whose copy was let go is decoded again in the background, so that drawing it
  // soon (a new board's picture) does not wait for its pixels.
  void decodeAhead();
  SDL_Surface* surface = nullptr;  // owned; null while decoding, after a failure, or once uploaded
  SDL_Texture* texture = nullptr;  // owned while `generation` is the live renderer's
  std::uint64_t generation = 0;
  int width = 0, height = 0;
  float scale = 1;                     // `surface` and `texture` hold the image at this scale
  int textureWidth = 0, textureHeight = 0;  // `texture`'s own pixels
  bool opaque = false;  // every pixel fully opaque: drawn without blending when not faded
  // The part of the image that is not fully transparent, in surface pixels (the whole image
  // unless a scan found less; empty when nothing shows). Only that part is drawn: a mostly
  // empty image costs what it shows.
  SDL_Rect visible;
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;  // mode last set on `texture`
  std::shared_ptr<const ImageOrigin> origin;  // null: the pixels are kept
  std::shared_ptr<ImageDecoder::Job> pending;
  bool failed = false;  // the pixels did not decode; said once, never tried again
  bool letGo = false;   // the renderer's copy was freed on purpose: the image is there to draw
  std::uint64_t shownAt = 0;  // the last frame that drew it on the output (0: none)

 private:
  // Makes `surface` hold the pixels at `wanted` scale; false when they cannot be had.
  bool havePixels(float wanted);
};

// Frees the renderer's copies of the images a board picture drew that no frame has drawn on
// the output since: the picture holds them. A director calls it once a frame is drawn.
void letGoOfImagesOnlyInPictures(std::uint64_t generation);

// Each renderer a back end creates gets a generation of its own, retired when the renderer is
// destroyed: textures made on a retired one went with it and are simply remade.
std::uint64_t newRendererGeneration();
void retireRendererGeneration(std::uint64_t generation);
bool isLiveGeneration(std::uint64_t generation);

// Where the design area lies on an output, in output pixels (origin top-left, y down).
struct DesignFit {
  float scaleX = 1, scaleY = 1;  // output pixels per design unit
  float left = 0, top = 0;       // the design area's top-left corner; whole pixels
  float width = 0, height = 0;   // what it covers; whole pixels
  bool letterboxed = false;      // false: it covers the whole output
};

// How far an output's shape (width over height) may stray from the design's and still be
// stretched over the whole output: 2%, a stretch nobody sees, which takes in a window a few
// pixels off 9:16 (a frame or a panel took them). A phone of 18:9 (11% off) or a landscape
// monitor would squash every sweet, so those keep the design's shape.
constexpr float kExactFitTolerance = 0.02f;

// The one place the design area is fitted to an output: both drawing and input go through it.
DesignFit fitDesign(int outputWidth, int outputHeight, Size design);
// An output pixel position as a design point (y up); nothing when it lies outside the design
// area (on a bar).
std::optional<Vec2> outputToDesign(const DesignFit& fit, Size design, float x, float y);
// The same, brought to the nearest point of the design area instead: a finger that slides onto
// a bar goes on at the edge.
Vec2 outputToDesignClamped(const DesignFit& fit, Size design, float x, float y);

// The scale images from files are held at on an output the design is fitted to like this: the
// design's own, so an image drawn at its size is copied pixel for pixel (far cheaper in
// software than a scaled draw, and a part drawn again need not take in its neighbours);
// between 1/2 and 1. Not below a half: an image drawn larger than its size (a sweet that
// swells, a badge on a small window) keeps its detail. A window resized to another scale has
// its images made again at the new one.
float imageScaleFor(const DesignFit& fit);

class RenderContext {
 public:
  // `keepsLastFrame`: the output still holds the frame drawn last (a window's own framebuffer,
  // an off-screen surface), so a frame may draw only what changed on top of it.
  RenderContext(SDL_Renderer* renderer, std::uint64_t generation, int outputWidth, int outputHeight, Size design,
                bool keepsLastFrame = false);
  SDL_Renderer* sdl() const { return renderer; }
  int outputWidth() const { return width; }
  int outputHeight() const { return height; }
  bool keepsLastFrame() const { return keeps; }
  // The generation of that renderer: what is made on it lives as long as the generation does.
  std::uint64_t rendererGeneration() const { return generation; }
  // Design space (y up) to output pixels (y down).
  const Affine& designToScreen() const { return toScreen; }
  const DesignFit& fit() const { return area; }
  // The scale images from files are held at on this output (imageScaleFor).
  float imageScale() const { return heldScale; }

  // Draws `source` (texture pixels, origin top-left; stored turned clockwise when rotated)
  // over `local` (node space) through `nodeToScreen`.
  void drawTexture(TextureData& texture, const Rect& source, bool rotated, const Affine& nodeToScreen,
                   const Rect& local, Color3B tint, std::uint8_t opacity);
  void fillRect(const Affine& nodeToScreen, const Rect& local, Color4B colour);
  // Clip to the screen bounds of a node-space rectangle, within any clip already set.
  void pushClip(const Affine& nodeToScreen, const Rect& local);
  void popClip();

  // Where things were drawn: every image and fill counts its place on the output into the
  // open area, whether the clip let it through or not, so a node's visit learns where its
  // subtree shows. beginArea opens a fresh one and returns the one around it; endArea closes
  // it, adds it to the one around and returns it.
  DrawnArea beginArea() {
    const DrawnArea outer = drawn;
    drawn = DrawnArea{};
    return outer;
  }
  DrawnArea endArea(const DrawnArea& outer) {
    const DrawnArea inner = drawn;
    drawn = outer;
    drawn.add(inner);
    return inner;
  }
  void addDrawn(const DrawnArea& area) { drawn.add(area); }
  // Measuring: nothing reaches the renderer, only areas are counted (where a node would show).
  void setMeasuring(bool on) { measuring = on; }
  bool isMeasuring() const { return measuring; }
  // While measuring, the place of every image that a cut would change is also listed here
  // (null: not listed): SDL's software renderer samples a scaled or turned image cut by the
  // clip differently from the whole image, so a part drawn again must hold those it touches
  // whole. An image copied pixel for pixel is not listed: cut anywhere, it is the same.
  void listImagesInto(std::vector<DrawnArea>* list) { images = list; }
  std::vector<DrawnArea>* imageList() const { return images; }
  // Drawing into a picture instead of the output (a baked layer's): what is drawn meanwhile is
  // not where the nodes show on the output.
  void setOffscreen(bool on) { offscreen = on; }
  // Nodes drawn in this context note where they showed under this number; 0: they do not
  // (measuring, or drawing into a picture).
  std::uint64_t stampOfDrawing() const { return measuring || offscreen ? 0 : stamp; }
  void setStamp(std::uint64_t value) { stamp = value; }
  // Draws only inside this part of the output (pixels, y down), or everywhere when null: every
  // node's clip lies within it.
  void limitTo(const SDL_Rect* part);
  // Sets the clip again as the stack says (after drawing into a picture, whose target kept none).
  void reapplyClip();
  // Images and fills handed to the renderer, and those left out because the clip hid them.
  std::uint64_t drawCalls() const { return calls; }
  std::uint64_t skippedCalls() const { return skipped; }
  // Nodes visited, to measure or to draw.
  void countVisit() { ++visits; }
  std::uint64_t nodeVisits() const { return visits; }

 private:
  // The clip when no node asks for one: the design area, so nothing is drawn on the bars.
  void setBaseClip();
  // Counts a draw over these output pixels; false when nothing of it can show (measuring, or
  // outside the clip), so the caller draws nothing.
  bool admit(float x0, float y0, float x1, float y1);
  // The same for a box on the output.
  bool admit(const Rect& box);

  SDL_Renderer* renderer;
  std::uint64_t generation;
  int width, height;
  DesignFit area;
  float heldScale = 1;
  SDL_Rect areaPixels;
  Affine toScreen;
  SDL_Rect clips[16];
  int clipDepth = 0;
  bool keeps = false;
  bool limited = false;
  SDL_Rect limit{0, 0, 0, 0};
  SDL_Rect clipNow{0, 0, 0, 0};  // the clip in force; meaningful when clipping
  bool clipping = false;
  DrawnArea drawn;
  bool measuring = false;
  std::vector<DrawnArea>* images = nullptr;
  bool offscreen = false;
  std::uint64_t stamp = 0;
  std::uint64_t calls = 0, skipped = 0;
  std::uint64_t visits = 0;
  std::vector<SDL_Vertex> vertices;  // a turned image's grid, kept between draws
  std::vector<int> indices;
};

}  // namespace engine
