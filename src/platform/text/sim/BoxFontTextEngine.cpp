/*
 * Lays out and paints text with computed boxes instead of font files, so results depend only on
 * the text, its direction and the pixel height. ShapeLine makes one glyph per code point, and
 * DrawGlyphs fills the boxes using the advances and metrics stored in the shaped text.
 */
#include "platform/text/sim/BoxFontTextEngine.h"

#include <unicode/utf16.h>

#include <algorithm>

#include "lib/icu/Bidi.h"

namespace ztext {

namespace {

class BoxFont final : public ShapedFont {};

const std::shared_ptr<const ShapedFont>& TheBoxFont() {
  static const std::shared_ptr<const ShapedFont> font = std::make_shared<BoxFont>();
  return font;
}

bool IsBlank(char32_t c) { return c == 0x20 || c == 0xA0 || c == 0x3000; }

}  // namespace

// The inner maximum handles heights of zero or less, the outer one a height of 1, whose half is 0.
// A height of 15 gives 7.
int32_t BoxFontTextEngine::Advance(int32_t pixelHeight) {
  return std::max(1, std::max(1, pixelHeight) / 2);
}

void BoxFontTextEngine::ShapeLine(const FontSpec& font, std::u16string_view text,
                                  zicu::ParagraphDirection direction, ShapedText& out) {
  out.glyphs.clear();
  out.fonts.assign(1, TheBoxFont());
  out.metrics = Metrics(font);
  // Advances are in 1/64 pixel, as DrawGlyphs expects.
  const int32_t advance = Advance(font.pixelHeight) * 64;
  // Declared outside the call because the returned view may refer to it for the rest of the
  // function.
  std::u16string shown;
  text = LineAsShaped(text, shown);
  // Runs of one direction in visual order; a right-to-left run's characters from its end.
  std::vector<zicu::BidiRun> runs;
  zicu::VisualRuns(text, runs, direction);
  for (const zicu::BidiRun& run : runs) {
    const size_t first = out.glyphs.size();
    const int32_t end = static_cast<int32_t>(run.start + run.length);
    for (int32_t i = static_cast<int32_t>(run.start); i < end;) {
      const int32_t start = i;
      char32_t c = 0;
      U16_NEXT(text.data(), i, end, c);
      ShapedGlyph g;
      g.glyph = TakesNoSpace(c) ? 0 : static_cast<uint32_t>(c);
      g.cluster = static_cast<uint32_t>(start);
      g.advance = g.glyph == 0 ? 0 : advance;
      out.glyphs.push_back(g);
    }
    // Reverses only this run's glyphs; clusters keep their logical positions.
    if (run.rightToLeft) std::reverse(out.glyphs.begin() + first, out.glyphs.end());
  }
}

FontMetrics BoxFontTextEngine::Metrics(const FontSpec& font) {
  const int32_t size = std::max(1, font.pixelHeight);
  // The ascent takes the remainder, so the sum stays exact: 15 gives 12 and 3.
  return {size - size / 4, size / 4};
}

void BoxFontTextEngine::DrawGlyphs(const ShapedText& text, size_t first, size_t last, int32_t penX,
                                   int32_t baselineY, TextMask& mask) {
  const int32_t top = std::max(0, baselineY - text.metrics.ascent);
  const int32_t bottom = std::min(mask.height, baselineY + text.metrics.descent);
  int64_t pen = penX;
  for (size_t g = first; g < last && g < text.glyphs.size(); ++g) {
    const ShapedGlyph& glyph = text.glyphs[g];
    // Both edges are rounded from the running pen, so neighbouring boxes meet without a gap.
    const int64_t left = (pen + 32) >> 6;
    pen += glyph.advance;
    const int64_t right = (pen + 32) >> 6;
    if (glyph.glyph == 0 || IsBlank(glyph.glyph)) continue;
    const int64_t x0 = std::max<int64_t>(0, left);
    const int64_t x1 = std::min<int64_t>(mask.width, right);
    for (int32_t y = top; y < bottom && x0 < x1; ++y) {
      std::fill(mask.pixels + static_cast<int64_t>(y) * mask.stride + x0,
                mask.pixels + static_cast<int64_t>(y) * mask.stride + x1, uint8_t{255});
    }
  }
}

std::u16string BoxFontTextEngine::FontName(const ShapedFont&) const { return u"box font"; }

}  // namespace ztext
