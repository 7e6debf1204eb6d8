#pragma once
// TrueType text: font file and size, colour, an outline, a width to wrap at (0 = one line per
// line of text), line height and alignment. The text is laid out and rasterised when it changes.

#include <memory>
#include <string>

#include "engine/Node.h"

namespace engine {

enum class TextHAlign { Left, Center, Right };
enum class TextVAlign { Top, Center, Bottom };

struct TextImage;  // rasterised text; see src/render

class Label : public Node {
 public:
  using Ptr = std::shared_ptr<Label>;
  // fontPath is relative to the asset root; empty or missing uses the engine's own font.
  static Ptr create(const std::string& text, const std::string& fontPath, float fontSize);
  Label();
  ~Label() override;

  void setString(const std::string& value);
  const std::string& getString() const { return text; }
  void setFont(const std::string& fontPath, float fontSize);
  const std::string& getFontPath() const { return font; }
  float getFontSize() const { return size; }
  void setFontSize(float fontSize) { setFont(font, fontSize); }
  void setTextColor(Color4B colour);
  Color4B getTextColor() const { return textColor; }
  // A rim of this many design units drawn in `colour` under the letters, so the text reads on
  // any background; 0 = none. The label grows by the rim on every side.
  void setOutline(float width, Color4B colour);
  float getOutlineWidth() const { return outlineWidth; }
  Color4B getOutlineColor() const { return outlineColor; }
  // Wrap at this width in design units (0 = no wrapping); height 0 = as tall as the text.
  void setDimensions(float width, float height);
  void setWidth(float width) { setDimensions(width, boxHeight); }
  float getWidth() const { return boxWidth; }
  void setLineHeight(float height);  // 0 = the font's own
  float getLineHeight() const { return lineHeight; }
  void setAlignment(TextHAlign horizontal, TextVAlign vertical = TextVAlign::Top);
  TextHAlign getHorizontalAlignment() const { return hAlign; }
  TextVAlign getVerticalAlignment() const { return vAlign; }
  // Lines after wrapping (lays the text out if needed).
  int getLineCount();

  void draw(RenderContext& context, const Affine& toScreen, std::uint8_t opacity) override;

  // The engine's own font, used when a label names none or its font cannot be opened.
  static std::string defaultFontPath();

 private:
  void layout();
  std::string text;
  std::string font;
  float size = 24;
  Color4B textColor{255, 255, 255, 255};
  float outlineWidth = 0;
  Color4B outlineColor{0, 0, 0, 255};
  bool outlined() const;  // a rim of at least one pixel
  float boxWidth = 0, boxHeight = 0;
  float lineHeight = 0;
  TextHAlign hAlign = TextHAlign::Left;
  TextVAlign vAlign = TextVAlign::Top;
  bool dirtyLayout = true;
  int lines = 0;
  std::unique_ptr<TextImage> image;  // with an outline: rim and letters in their colours
};

}  // namespace engine
