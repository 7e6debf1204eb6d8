#include "engine/Label.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "render/Media.h"
#include "render/RenderContext.h"

namespace engine {

struct TextImage {
  std::unique_ptr<TextureData> pixels;
};

namespace {

// Open fonts by (file, point size, outline width); closed when the process ends. An outlined
// face is a font of its own: SDL_ttf keeps the outline as the font's state.
struct FontCache {
  std::map<std::tuple<std::string, int, int>, TTF_Font*> byKey;
  ~FontCache() {
    std::set<TTF_Font*> open;  // the fallback font is filed under several keys
    for (auto& [key, font] : byKey)
      if (font) open.insert(font);
    for (TTF_Font* font : open) TTF_CloseFont(font);
  }
};

TTF_Font* openFont(const std::string& relativePath, int points, int outline = 0) {
  static FontCache cache;
  auto& fonts = cache.byKey;
  static std::set<std::string> reported;
  ensureMediaLibraries();
  auto key = std::make_tuple(relativePath, points, outline);
  if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  TTF_Font* font = nullptr;
  if (!relativePath.empty()) {
    font = TTF_OpenFont(FileUtils::assetPath(relativePath).c_str(), points);
    if (!font && reported.insert(relativePath).second)
      log("label: %s: cannot open font, using the engine's own: %s", relativePath.c_str(), TTF_GetError());
    if (font && outline > 0) TTF_SetFontOutline(font, outline);
  }
  if (!font) {
    auto fallback = std::make_tuple(std::string(), points, outline);
    if (auto it = fonts.find(fallback); it != fonts.end()) {
      font = it->second;
    } else {
      font = TTF_OpenFont(Label::defaultFontPath().c_str(), points);
      if (!font && reported.insert("").second)
        log("label: %s: cannot open the engine's font: %s", Label::defaultFontPath().c_str(), TTF_GetError());
      if (font && outline > 0) TTF_SetFontOutline(font, outline);
      fonts[fallback] = font;
    }
  }
  fonts[key] = font;
  return font;
}

int widthOf(TTF_Font* font, const std::string& s) {
  int w = 0, h = 0;
  if (s.empty() || TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) return 0;
  return w;
}

// Lines after breaking at newlines and, with a width, between words.
std::vector<std::string> wrap(TTF_Font* font, const std::string& text, float width) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string paragraph = text.substr(start, end - start);
    if (width <= 0) {
      lines.push_back(paragraph);
    } else {
      std::string line;
      std::size_t i = 0;
      while (i <= paragraph.size()) {
        std::size_t space = paragraph.find(' ', i);
        if (space == std::string::npos) space = paragraph.size();
        const std::string word = paragraph.substr(i, space - i);
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (!line.empty() && widthOf(font, candidate) > width) {
          lines.push_back(line);
          line = word;  // a word wider than the box stays whole on its own line
        } else {
          line = candidate;
        }
        i = space + 1;
      }
      lines.push_back(line);
    }
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string Label::defaultFontPath() {
  // From the Debian font package; opened directly, not under the asset root.
  return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

Label::Ptr Label::create(const std::string& text, const std::string& fontPath, float fontSize) {
  auto label = std::make_shared<Label>();
  label->font = fontPath;
  label->size = fontSize;
  label->text = text;
  label->layout();
  return label;
}

Label::Label() { setAnchorPoint({0.5f, 0.5f}); }
Label::~Label() = default;

void Label::setString(const std::string& value) {
  if (value == text && !dirtyLayout) return;
  text = value;
  layout();
}

void Label::setFont(const std::string& fontPath, float fontSize) {
  font = fontPath;
  size = fontSize;
  layout();
}

void Label::setTextColor(Color4B colour) {
  textColor = colour;
  // An outlined label has both colours in its pixels; a plain one is tinted when drawn.
  if (outlined()) layout();
  else markDirty(this);
}

void Label::setOutline(float width, Color4B colour) {
  outlineWidth = std::max(0.0f, width);
  outlineColor = colour;
  layout();
}

void Label::setDimensions(float width, float height) {
  boxWidth = std::max(0.0f, width);
  boxHeight = std::max(0.0f, height);
  layout();
}

void Label::setLineHeight(float height) {
  lineHeight = std::max(0.0f, height);
  layout();
}

void Label::setAlignment(TextHAlign horizontal, TextVAlign vertical) {
  hAlign = horizontal;
  vAlign = vertical;
  layout();
}

int Label::getLineCount() { return lines; }

bool Label::outlined() const { return std::lround(outlineWidth) > 0; }

void Label::layout() {
  dirtyLayout = false;
  image.reset();
  lines = 0;
  const int points = std::max(1, int(std::lround(size)));
  const int rim = int(std::lround(outlineWidth));
  TTF_Font* ttf = openFont(font, points);
  TTF_Font* rimFont = rim > 0 ? openFont(font, points, rim) : nullptr;
  if (!ttf) {
    setContentSize({boxWidth + 2 * rim, boxHeight + 2 * rim});
    return;
  }
  const auto list = wrap(ttf, text, boxWidth);
  lines = text.empty() ? 0 : int(list.size());
  const int skip = lineHeight > 0 ? int(std::lround(lineHeight)) : TTF_FontLineSkip(ttf);
  int widest = 0;
  for (auto& l : list) widest = std::max(widest, widthOf(ttf, l));
  const int w = boxWidth > 0 ? int(std::ceil(boxWidth)) : widest;
  const int textHeight = lines > 0 ? skip * (lines - 1) + std::max(skip, TTF_FontHeight(ttf)) : 0;
  const int h = boxHeight > 0 ? int(std::ceil(boxHeight)) : textHeight;
  setContentSize({float(w + 2 * rim), float(h + 2 * rim)});
  if (lines == 0 || w <= 0 || h <= 0) return;

  SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, w + 2 * rim, h + 2 * rim, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!canvas) return;
  // Clear pixels carry the rim's colour, so the rim's soft outer edge blends towards it, not white.
  const SDL_Color clear = rimFont ? SDL_Color{outlineColor.r, outlineColor.g, outlineColor.b, 0} : SDL_Color{255, 255, 255, 0};
  SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, clear.r, clear.g, clear.b, 0));
  int top = 0;
  if (vAlign == TextVAlign::Center) top = (h - textHeight) / 2;
  if (vAlign == TextVAlign::Bottom) top = h - textHeight;
  const int inLine = std::max(0, (skip - TTF_FontHeight(ttf)) / 2);
  // Without a rim the letters are white and tinted when drawn; with one, the rim goes down
  // first and the letters over it, each in its own colour.
  const SDL_Color fill = rimFont ? SDL_Color{textColor.r, textColor.g, textColor.b, 255} : SDL_Color{255, 255, 255, 255};
  auto place = [&](TTF_Font* face, SDL_Color colour, int offset, SDL_BlendMode mode, std::uint8_t alpha) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].empty()) continue;
      SDL_Surface* line = TTF_RenderUTF8_Blended(face, list[i].c_str(), colour);
      if (!line) continue;
      const int lineWidth = line->w - 2 * (rim - offset);  // the rim's face is wider by the rim
      int x = 0;
      if (hAlign == TextHAlign::Center) x = (w - lineWidth) / 2;
      if (hAlign == TextHAlign::Right) x = w - lineWidth;
      SDL_Rect at{x + offset, top + int(i) * skip + (lineHeight > 0 ? inLine : 0) + offset, line->w, line->h};
      SDL_SetSurfaceBlendMode(line, mode);
      SDL_SetSurfaceAlphaMod(line, alpha);
      SDL_BlitSurface(line, nullptr, canvas, &at);
      SDL_FreeSurface(line);
    }
  };
  if (rimFont) {
    // Rims of neighbouring lines may overlap: blend them.
    place(rimFont, {outlineColor.r, outlineColor.g, outlineColor.b, 255}, 0, SDL_BLENDMODE_BLEND, outlineColor.a);
    place(ttf, fill, rim, SDL_BLENDMODE_BLEND, textColor.a);
  } else {
    place(ttf, fill, 0, SDL_BLENDMODE_NONE, 255);  // lines do not overlap: copy, keep alpha
  }
  image = std::make_unique<TextImage>();
  image->pixels = std::make_unique<TextureData>(canvas);
  // Where the text showed and shows now is drawn again, not the whole frame.
  markDirty(this);
}

void Label::draw(RenderContext& context, const Affine& toScreen, std::uint8_t opacity) {
  if (!image || !image->pixels) return;
  const Color3B node = getColor();
  const bool baked = outlined();  // the colours are in the pixels already
  const Color3B tint = baked ? node
                             : Color3B(std::uint8_t(textColor.r * node.r / 255), std::uint8_t(textColor.g * node.g / 255),
                                       std::uint8_t(textColor.b * node.b / 255));
  const auto alpha = baked ? opacity : std::uint8_t(unsigned(opacity) * textColor.a / 255);
  const float w = float(image->pixels->surface->w), h = float(image->pixels->surface->h);
  context.drawTexture(*image->pixels, Rect(0, 0, w, h), false, toScreen, Rect(0, 0, w, h), tint, alpha);
}

}  // namespace engine
