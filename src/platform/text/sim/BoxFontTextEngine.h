#pragma once
// The box font: a font of fixed advances for layout tests. Every character but a control
// character is size / 2 pixels wide (at least 1) and a solid box of the full line height; spaces
// leave no ink. Ascent is size - size / 4, descent size / 4, so the line height is the size. The
// glyph of a character is its code point; right-to-left runs come out in visual order as the real
// engine gives them.

#include "platform/text/TextEngine.h"

namespace ztext {

class BoxFontTextEngine final : public TextEngine {
 public:
  static int32_t Advance(int32_t pixelHeight);

  void ShapeLine(const FontSpec& font, std::u16string_view text, zicu::ParagraphDirection direction,
                 ShapedText& out) override;
  FontMetrics Metrics(const FontSpec& font) override;
  void DrawGlyphs(const ShapedText& text, size_t first, size_t last, int32_t penX,
                  int32_t baselineY, TextMask& mask) override;
  std::u16string FontName(const ShapedFont& font) const override;
};

}  // namespace ztext
