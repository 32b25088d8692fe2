#pragma once
// The font engine behind skin text: shapes a line of text into positioned glyphs of the resolved
// font and its per-character fallbacks, gives the font's line metrics, and draws shaped glyphs as
// 8-bit coverage. The real engine is FreeType + HarfBuzz over fontconfig; tests install the box
// font (sim/BoxFontTextEngine.h), whose every character is a box of half the size in width.
// Layout on top (line breaks, alignment, ellipsis) lives in TextLayout.h. Thread-safe.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/icu/Bidi.h"
#include "platform/text/FontSpec.h"

namespace ztext {

struct FontMetrics {
  int32_t ascent = 0;   // pixels above the baseline
  int32_t descent = 0;  // pixels below it, positive
  // The line height: ascender - descender.
  int32_t Height() const { return ascent + descent; }
};

// A one-byte-per-pixel target. Drawing keeps the larger coverage where glyphs overlap and clips
// to the mask.
struct TextMask {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
};

// Characters a line shows as nothing: controls, and the marks that only steer the direction of
// the text around them (U+061C, U+200E/F, U+202A..U+202E, U+2066..U+2069).
inline bool TakesNoSpace(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A line as the engines shape it: each line break, tab, or line or paragraph separator in it
// shows as one space (CR LF as one), so that two words a break parts never run together on one
// line (a name holding a line feed in a list row). The text itself when it holds none, else the
// copy in buffer, of the same length, so that clusters keep their indexes.
std::u16string_view LineAsShaped(std::u16string_view text, std::u16string& buffer);

// A font a shaped text uses; what it holds is the engine's.
class ShapedFont {
 public:
  virtual ~ShapedFont() = default;
};

struct ShapedGlyph {
  uint32_t glyph = 0;    // glyph id in its font
  uint32_t cluster = 0;  // UTF-16 index of the first unit of its character
  int32_t advance = 0;   // 1/64 pixel
  int32_t offsetX = 0;   // 1/64 pixel
  int32_t offsetY = 0;   // 1/64 pixel, up
  uint16_t font = 0;     // index into ShapedText::fonts
};

// One line of text as the engine shaped it, glyphs left to right: in visual order, so that in a
// right-to-left run (Hebrew, Arabic) the clusters go down.
struct ShapedText {
  std::vector<ShapedGlyph> glyphs;
  std::vector<std::shared_ptr<const ShapedFont>> fonts;  // the first is the resolved font
  FontMetrics metrics;                                   // of the resolved font
};

class TextEngine {
 public:
  virtual ~TextEngine() = default;

  // Shapes text without line breaks: each character in the resolved font when it has it, else in
  // the first fallback font that has it. Control characters take no space. The line is split
  // into runs of one direction by the bidirectional algorithm (the line's direction taken from its
  // first strong character, zicu::VisualRuns) and each run shaped in its direction. `out` is
  // replaced.
  void Shape(const FontSpec& font, std::u16string_view text, ShapedText& out) {
    ShapeLine(font, text, zicu::ParagraphDirection::FirstStrong, out);
  }
  // The same for a line broken out of a paragraph, laid out in the paragraph's direction.
  virtual void ShapeLine(const FontSpec& font, std::u16string_view text,
                         zicu::ParagraphDirection direction, ShapedText& out) = 0;
  // Line metrics of the resolved font.
  virtual FontMetrics Metrics(const FontSpec& font) = 0;
  // Draws glyphs [first, last) of a shaped text, the pen starting at penX (1/64 pixel) on the
  // baseline y.
  virtual void DrawGlyphs(const ShapedText& text, size_t first, size_t last, int32_t penX,
                          int32_t baselineY, TextMask& mask) = 0;
  // A readable name of a font of a shaped text: family and style, and the file when it has one.
  virtual std::u16string FontName(const ShapedFont& font) const = 0;

  // The process-wide engine: FreeType unless a test installed another.
  static TextEngine& Instance();
  // Installs an engine (nullptr restores the real one). The caller keeps ownership.
  static void SetInstance(TextEngine* engine);
};

}  // namespace ztext
