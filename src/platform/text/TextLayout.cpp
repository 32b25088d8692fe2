#include "platform/text/TextLayout.h"

#include <algorithm>
#include <vector>

#include "lib/icu/Graphemes.h"
#include "platform/text/TextFlags.h"

namespace ztext {

namespace {

constexpr char16_t kEllipsis[] = u"\u2026";

int32_t ToPixels(int64_t units64) { return static_cast<int32_t>((units64 + 32) >> 6); }

// Pen positions of a shaped text: x[g] is where glyph g starts, x[n] the end (1/64 pixel).
void PenPositions(const ShapedText& shaped, std::vector<int64_t>& x) {
  x.assign(shaped.glyphs.size() + 1, 0);
  for (size_t g = 0; g < shaped.glyphs.size(); ++g) x[g + 1] = x[g] + shaped.glyphs[g].advance;
}

// Whether glyph g starts a grapheme cluster of the text.
void GraphemeStarts(const ShapedText& shaped, std::u16string_view text, std::vector<bool>& out) {
  std::vector<uint32_t> bounds;
  zicu::GraphemeBoundaries(text, bounds);
  out.assign(shaped.glyphs.size() + 1, false);
  size_t b = 0;
  for (size_t g = 0; g < shaped.glyphs.size(); ++g) {
    const uint32_t cluster = shaped.glyphs[g].cluster;
    while (b < bounds.size() && bounds[b] < cluster) ++b;
    const bool sameAsPrevious = g > 0 && shaped.glyphs[g - 1].cluster == cluster;
    out[g] = !sameAsPrevious && b < bounds.size() && bounds[b] == cluster;
  }
  out[shaped.glyphs.size()] = true;
}

struct Line {
  size_t paragraph = 0;
  size_t first = 0;  // glyphs [first, last)
  size_t last = 0;
  int32_t width = 0;  // pixels
};

struct Paragraph {
  ShapedText shaped;
  std::vector<int64_t> x;
};

bool IsSpace(const ShapedText& shaped, std::u16string_view text, size_t g) {
  const uint32_t cluster = shaped.glyphs[g].cluster;
  return cluster < text.size() && text[cluster] == u' ';
}

// Greedy breaking of one paragraph into lines no wider than the box; spaces at a break are
// dropped. A word wider than the box goes on a line of its own, split at graphemes when allowed.
void BreakParagraph(const Paragraph& p, std::u16string_view text, size_t index, int32_t width,
                    bool splitWords, std::vector<Line>& lines) {
  const ShapedText& s = p.shaped;
  const size_t n = s.glyphs.size();
  const int64_t limit = static_cast<int64_t>(width) * 64;
  std::vector<bool> graphemeStart;
  bool graphemesKnown = false;
  size_t start = 0;
  bool firstLine = true;
  while (firstLine || start < n) {
    if (!firstLine) {
      while (start < n && IsSpace(s, text, start)) ++start;
      if (start >= n) break;
    }
    firstLine = false;
    size_t end = n;
    size_t lastBreak = start;  // end of the last word that fitted, before its spaces
    for (size_t g = start; g < n; ++g) {
      const bool space = IsSpace(s, text, g);
      if (space && g > start && !IsSpace(s, text, g - 1)) lastBreak = g;
      if (space || p.x[g + 1] - p.x[start] <= limit) continue;
      if (lastBreak > start) {
        end = lastBreak;
      } else if (splitWords) {
        if (!graphemesKnown) {
          GraphemeStarts(s, text, graphemeStart);
          graphemesKnown = true;
        }
        size_t b = g;
        while (b > start && !graphemeStart[b]) --b;
        if (b == start) {  // not even one grapheme fits: it takes the line alone
          b = start + 1;
          while (b < n && !graphemeStart[b]) ++b;
        }
        end = b;
      } else {
        end = g;
        while (end < n && !IsSpace(s, text, end)) ++end;
      }
      break;
    }
    size_t last = end;
    while (last > start && IsSpace(s, text, last - 1)) --last;
    lines.push_back({index, start, last, ToPixels(p.x[last] - p.x[start])});
    start = end;
  }
}

int32_t AlignX(uint32_t flags, int32_t box, int32_t line) {
  if (flags & DT_RIGHT) return box - line;
  if (flags & DT_CENTER) return (box - line) / 2;
  return 0;
}

}  // namespace

TextExtent DrawShapedLine(TextEngine& engine, const FontSpec& font, std::u16string_view text,
                          const ShapedText& shaped, int32_t width, int32_t height, uint32_t flags,
                          TextMask* mask) {
  std::vector<int64_t> pen;
  PenPositions(shaped, pen);
  const FontMetrics metrics = shaped.metrics;
  const size_t n = shaped.glyphs.size();
  size_t last = n;
  int32_t lineWidth = ToPixels(pen[n]);
  ShapedText ellipsis;
  if ((flags & DT_END_ELLIPSIS) && lineWidth > width) {
    engine.Shape(font, kEllipsis, ellipsis);
    int64_t ellipsisWidth = 0;
    for (const ShapedGlyph& g : ellipsis.glyphs) ellipsisWidth += g.advance;
    std::vector<bool> graphemeStart;
    GraphemeStarts(shaped, text, graphemeStart);
    last = n;
    while (last > 0 && (!graphemeStart[last] || ToPixels(pen[last] + ellipsisWidth) > width)) {
      --last;
    }
    lineWidth = ToPixels(pen[last] + ellipsisWidth);
  }
  const TextExtent extent{lineWidth, metrics.Height()};
  if ((flags & DT_CALCRECT) || !mask) return extent;
  const int32_t x = AlignX(flags, width, lineWidth);
  int32_t top = 0;
  if (flags & DT_BOTTOM) {
    top = height - metrics.Height();
  } else if (flags & DT_VCENTER) {
    top = (height - metrics.Height()) / 2;
  }
  const int32_t baseline = top + metrics.ascent;
  engine.DrawGlyphs(shaped, 0, last, x * 64, baseline, *mask);
  if (!ellipsis.glyphs.empty()) {
    engine.DrawGlyphs(ellipsis, 0, ellipsis.glyphs.size(), static_cast<int32_t>(x * 64 + pen[last]),
                      baseline, *mask);
  }
  return extent;
}

int32_t ShapedExtent(const ShapedText& shaped) {
  int64_t width = 0;
  for (const ShapedGlyph& g : shaped.glyphs) width += g.advance;
  return ToPixels(width);
}

int32_t MeasureTextExtent(TextEngine& engine, const FontSpec& font, std::u16string_view text) {
  if (text.empty()) return 0;
  ShapedText shaped;
  engine.Shape(font, text, shaped);
  return ShapedExtent(shaped);
}

TextExtent DrawText(TextEngine& engine, const FontSpec& font, std::u16string_view text,
                    int32_t width, int32_t height, uint32_t flags, TextMask* mask) {
  if (text.empty()) return {};
  if (flags & DT_SINGLELINE) {
    ShapedText shaped;
    engine.Shape(font, text, shaped);
    return DrawShapedLine(engine, font, text, shaped, width, height, flags, mask);
  }

  // Paragraphs end at CR LF, LF or CR.
  std::vector<Paragraph> paragraphs;
  std::vector<std::u16string_view> paragraphTexts;
  for (size_t begin = 0;;) {
    size_t end = text.find_first_of(u"\r\n", begin);
    const std::u16string_view piece = text.substr(
        begin, end == std::u16string_view::npos ? std::u16string_view::npos : end - begin);
    paragraphTexts.push_back(piece);
    if (end == std::u16string_view::npos) break;
    if (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
    begin = end + 1;
  }
  paragraphs.resize(paragraphTexts.size());
  std::vector<Line> lines;
  FontMetrics metrics = engine.Metrics(font);
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    Paragraph& p = paragraphs[i];
    engine.Shape(font, paragraphTexts[i], p.shaped);
    PenPositions(p.shaped, p.x);
    if (flags & DT_WORDBREAK) {
      BreakParagraph(p, paragraphTexts[i], i, width, (flags & DT_EDITCONTROL) != 0, lines);
    } else {
      const size_t n = p.shaped.glyphs.size();
      lines.push_back({i, 0, n, ToPixels(p.x[n])});
    }
  }
  TextExtent extent;
  for (const Line& line : lines) extent.width = std::max(extent.width, line.width);
  extent.height = static_cast<int32_t>(lines.size()) * metrics.Height();
  if ((flags & DT_CALCRECT) || !mask) return extent;
  int32_t top = 0;
  for (const Line& line : lines) {
    if (top >= mask->height) break;
    const Paragraph& p = paragraphs[line.paragraph];
    const int32_t x = AlignX(flags, width, line.width);
    engine.DrawGlyphs(p.shaped, line.first, line.last, x * 64, top + metrics.ascent, *mask);
    top += metrics.Height();
  }
  return extent;
}

}  // namespace ztext
