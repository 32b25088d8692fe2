#include "platform/text/TextLayout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "lib/icu/Bidi.h"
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

// Whether the glyphs follow the text (no right-to-left run turned them round).
bool InTextOrder(const ShapedText& shaped) {
  for (size_t g = 1; g < shaped.glyphs.size(); ++g) {
    if (shaped.glyphs[g].cluster < shaped.glyphs[g - 1].cluster) return false;
  }
  return true;
}

// The glyphs in the text's order: the same advances, to measure and cut a line by the text.
ShapedText InTextOrderCopy(const ShapedText& shaped) {
  ShapedText copy = shaped;
  std::stable_sort(
      copy.glyphs.begin(), copy.glyphs.end(),
      [](const ShapedGlyph& a, const ShapedGlyph& b) { return a.cluster < b.cluster; });
  return copy;
}

// The text index where glyph g of a copy in the text's order starts (the end for g = n).
size_t TextIndexOf(const ShapedText& inTextOrder, size_t g, size_t textSize) {
  return g < inTextOrder.glyphs.size() ? inTextOrder.glyphs[g].cluster : textSize;
}

// The direction a piece of a paragraph (a broken line, a line cut for its ellipsis) is laid out in:
// the paragraph's, so that a line of an Arabic paragraph that starts with a Latin word still reads
// from the right.
zicu::ParagraphDirection DirectionOf(std::u16string_view paragraph) {
  return zicu::ReadsRightToLeft(paragraph) ? zicu::ParagraphDirection::RightToLeft
                                           : zicu::ParagraphDirection::LeftToRight;
}

struct Line {
  size_t paragraph = 0;
  size_t first = 0;  // glyphs [first, last)
  size_t last = 0;
  int32_t width = 0;  // pixels
  int32_t own = -1;   // else the line shaped on its own (all its glyphs)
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
    // The line is cut by the text's order; where a right-to-left run turned the glyphs round, the
    // part kept is shaped anew with the ellipsis (the text's end is not at the right there).
    const bool inOrder = InTextOrder(shaped);
    ShapedText ordered;
    if (!inOrder) {
      ordered = InTextOrderCopy(shaped);
      PenPositions(ordered, pen);
    }
    const ShapedText& byText = inOrder ? shaped : ordered;
    engine.Shape(font, kEllipsis, ellipsis);
    int64_t ellipsisWidth = 0;
    for (const ShapedGlyph& g : ellipsis.glyphs) ellipsisWidth += g.advance;
    std::vector<bool> graphemeStart;
    GraphemeStarts(byText, text, graphemeStart);
    while (last > 0 && (!graphemeStart[last] || ToPixels(pen[last] + ellipsisWidth) > width)) {
      --last;
    }
    if (!inOrder) {
      std::u16string kept(text.substr(0, TextIndexOf(ordered, last, text.size())));
      kept += kEllipsis;
      ShapedText cut;
      engine.ShapeLine(font, kept, DirectionOf(text), cut);
      return DrawShapedLine(engine, font, kept, cut, width, height, flags & ~DT_END_ELLIPSIS, mask);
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
  std::vector<ShapedText> ownLines;
  FontMetrics metrics = engine.Metrics(font);
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    Paragraph& p = paragraphs[i];
    engine.Shape(font, paragraphTexts[i], p.shaped);
    PenPositions(p.shaped, p.x);
    if ((flags & DT_WORDBREAK) && !InTextOrder(p.shaped)) {
      // Lines are broken in the text's order, then each is shaped (and ordered) on its own, in
      // the paragraph's direction.
      const std::u16string_view paragraph = paragraphTexts[i];
      const zicu::ParagraphDirection direction = DirectionOf(paragraph);
      Paragraph ordered;
      ordered.shaped = InTextOrderCopy(p.shaped);
      PenPositions(ordered.shaped, ordered.x);
      const size_t before = lines.size();
      BreakParagraph(ordered, paragraph, i, width, (flags & DT_EDITCONTROL) != 0, lines);
      for (size_t k = before; k < lines.size(); ++k) {
        Line& line = lines[k];
        const size_t from = TextIndexOf(ordered.shaped, line.first, paragraph.size());
        const size_t to = TextIndexOf(ordered.shaped, line.last, paragraph.size());
        engine.ShapeLine(font, paragraph.substr(from, to - from), direction,
                         ownLines.emplace_back());
        line.own = static_cast<int32_t>(ownLines.size() - 1);
        line.width = ShapedExtent(ownLines.back());
      }
    } else if (flags & DT_WORDBREAK) {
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
    const int32_t x = AlignX(flags, width, line.width);
    if (line.own >= 0) {
      const ShapedText& own = ownLines[static_cast<size_t>(line.own)];
      engine.DrawGlyphs(own, 0, own.glyphs.size(), x * 64, top + metrics.ascent, *mask);
    } else {
      engine.DrawGlyphs(paragraphs[line.paragraph].shaped, line.first, line.last, x * 64,
                        top + metrics.ascent, *mask);
    }
    top += metrics.Height();
  }
  return extent;
}

}  // namespace ztext
