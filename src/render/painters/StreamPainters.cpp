/*
 * Lays out and draws up to six short texts as one joined line, one row or two aligned rows, by the
 * visual's content mode. PaintStreamRole picks the mode: joined text goes to DrawStreamFormatText,
 * the rest through DrawStreamRow or DrawDualRows, which settle font size, gap and column widths
 * and hand them to DrawStreamColumns. Each layout measures at a size, tests the fit and steps down
 * one pixel until it fits or reaches kMinStreamFontSize, then draws with the numbers of that last
 * pass. Rows are measured by text shaping, the joined line by its cached mask; all drawing ends in
 * DrawSkinText.
 */
#include "render/painters/StreamPainters.h"

#include <algorithm>
#include <vector>

#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"
#include "render/GdiTextTextureCache.h"
#include "render/WindowRenderScene.h"
#include "render/painters/PainterScale.h"
#include "render/painters/ScopedRoleShader.h"
#include "render/painters/TextPainters.h"
#include "skin/SkinFonts.h"
#include "skin/SkinRoleVisual.h"

namespace {

// Measuring and drawing share this weight; text drawn bolder than it was measured would overrun
// the columns computed for it.
constexpr int32_t kStreamWeight = 600;
constexpr int32_t kDefaultDesignFontSize = 14;
constexpr int32_t kDefaultGap = 12;
constexpr uint8_t kContentFormat = 1;
constexpr uint8_t kContentDual = 2;
constexpr uint8_t kAlignCentre = 2;
constexpr uint8_t kAlignRight = 3;
constexpr uint8_t kAlignTop = 1;
constexpr uint8_t kAlignBottom = 3;
constexpr char16_t kDefaultRowSeparator[] = u" ";
constexpr char16_t kFormatSeparator[] = u" \u00B7 ";  // space, middle dot, space
// Counted in UTF-16 units, as find and substr count. It must follow any change to
// kFormatSeparator, or a split would keep part of the separator or lose letters of the text.
constexpr size_t kFormatSeparatorLength = 3;
// A line still too wide for its box (at the smallest size, or in a narrow column) ends in an
// ellipsis.
constexpr uint32_t kLineFlags = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

// Returns a reference, hence the static fallback string; the other branch refers into the visual,
// which has to outlive the use of the result.
const std::u16string& Face(const SkinRoleVisual& visual) {
  static const std::u16string fallback = kDefaultSkinFace;
  return visual.fontFamily.empty() ? fallback : visual.fontFamily;
}

// The starting font size: the visual's size (14 when not above 0) scaled, at least 6.
int32_t StartSize(const SkinRoleVisual& visual) {
  const int32_t design = visual.fontSize > 0 ? visual.fontSize : kDefaultDesignFontSize;
  return std::max(kMinStreamFontSize, std::max(1, ScalePainterLength(design)));
}

// A single line as the row painters measure it: the shaped width (0 for empty text) and the
// font's line height.
StreamExtent MeasureLine(const std::u16string& face, int32_t size, const std::u16string& text) {
  const ztext::FontSpec font{face, size, kStreamWeight, false};
  ztext::TextEngine& engine = ztext::TextEngine::Instance();
  // An empty text still reports the font's line height, so a row with missing texts faces the same
  // height test as a full one.
  return {text.empty() ? 0 : ztext::MeasureTextExtent(engine, font, text),
          engine.Metrics(font).Height()};
}

uint32_t VerticalFlag(const SkinRoleVisual& visual) {
  if (visual.verticalAlign == kAlignTop) return 0;
  return visual.verticalAlign == kAlignBottom ? DT_BOTTOM : DT_VCENTER;
}

// The left edge of content of the width by the visual's alignment.
int32_t AlignedLeft(const SkinRoleVisual& visual, const RenderRect& rect, int32_t width) {
  // Centred content wider than the rectangle is held at its left edge: in a width of 100, content
  // of 80 starts 10 in and content of 120 starts at 0. Right-aligned content is placed by its
  // right end instead.
  if (visual.textAlign == kAlignCentre) return rect.left + std::max(0, (rect.Width() - width) / 2);
  if (visual.textAlign == kAlignRight) return rect.right - width;
  return rect.left;
}

bool AnyText(const StreamTexts& texts) {
  return std::any_of(texts.begin(), texts.end(),
                     [](const std::u16string& t) { return !t.empty(); });
}

std::vector<size_t> FormatSeparators(const std::u16string& text) {
  std::vector<size_t> found;
  // Looks for the fixed separator, whatever the visual's own one is. The search resumes behind the
  // whole match, so matches don't overlap: in space, dot, space, dot, space just the one at 0 is
  // found.
  for (size_t at = text.find(kFormatSeparator); at != std::u16string::npos;
       at = text.find(kFormatSeparator, at + kFormatSeparatorLength)) {
    found.push_back(at);
  }
  return found;
}

// The two-row layout of "dual" mode: shared column widths so that the columns line up.
void DrawDualRows(const StreamPaintContext& context, const RenderRect& rect,
                  const StreamTexts& rowOne, const StreamTexts& rowTwo,
                  const std::u16string& separatorOne, const std::u16string& separatorTwo) {
  const SkinRoleVisual& visual = context.visual;
  const std::u16string& face = Face(visual);
  const int32_t width = rect.Width();
  // The limit is the smaller half: of a height of 41 the upper row gets 20 pixels and the lower
  // 21, and a line must fit both.
  const int32_t lineLimit = std::max(1, rect.Height() / 2);
  std::array<int32_t, 3> columns{};
  int32_t s1 = 0, s2 = 0, slot = 0, gap = context.gap, total = 0, last = 0;
  int32_t n = StartSize(visual);
  for (;; --n) {
    int32_t lineHeight = 0;
    for (int i = 0; i < 3; ++i) {
      const StreamExtent a = MeasureLine(face, n, rowOne[i]);
      const StreamExtent b = MeasureLine(face, n, rowTwo[i]);
      columns[i] = std::max(a.width, b.width);
      lineHeight = std::max({lineHeight, a.height, b.height});
    }
    s1 = separatorOne.empty() ? 0 : MeasureLine(face, n, separatorOne).width;
    s2 = separatorTwo.empty() ? 0 : MeasureLine(face, n, separatorTwo).width;
    // The slot is as wide as the wider separator, so the next column starts at the same x in both
    // rows.
    slot = std::max(s1, s2);
    // Trailing columns that are empty in both rows are dropped with their slot and gap. An empty
    // column before a filled one still counts, which keeps the columns of both rows in step.
    last = columns[2] >= 1 ? 2 : columns[1] >= 1 ? 1 : 0;
    int64_t sum = 0;
    for (int i = 0; i <= last; ++i) sum += columns[i];
    gap = context.gap;
    int64_t t = sum + int64_t{last} * (gap + slot);
    // The gap gives way before the font does. With columns summing to 180, two slots of 4 and a
    // gap of 12 the rows need 180 + 2 * 16 = 212; in a width of 200 the gap becomes (200 - 188) /
    // 2 = 6 and they need exactly 200.
    if (t > width && last > 0) {
      gap =
          static_cast<int32_t>(std::max<int64_t>(0, (width - (sum + int64_t{last} * slot)) / last));
      t = sum + int64_t{last} * (gap + slot);
    }
    total = static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX));
    // At the smallest size the loop ends whether the rows fit or not. StartSize never returns less
    // than that size, so the loop terminates.
    if ((t <= width && lineHeight <= lineLimit) || n <= kMinStreamFontSize) break;
  }
  int32_t left = rect.left;
  if (visual.textAlign == kAlignCentre) left = rect.left + std::max(0, (width - total) / 2);
  if (visual.textAlign == kAlignRight) left = rect.right - total;
  const int32_t middle = rect.top + rect.Height() / 2;
  // Both calls get the same columns, slot, gap, size and left edge, which is what lines the rows
  // up. Each row is centred in its half whatever the visual's vertical alignment.
  DrawStreamColumns(context, {rect.left, rect.top, rect.right, middle}, rowOne, separatorOne, s1,
                    columns, slot, gap, n, face, DT_VCENTER, left, last);
  DrawStreamColumns(context, {rect.left, middle, rect.right, rect.bottom}, rowTwo, separatorTwo, s2,
                    columns, slot, gap, n, face, DT_VCENTER, left, last);
}

}  // namespace

void PaintStreamRole(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rect,
                     const StreamTexts& rowOne, const StreamTexts& rowTwo, uint32_t color,
                     uint8_t alpha, int32_t scaleNumerator, int32_t scaleDenominator,
                     const RenderRectF* clip) {
  if (alpha == 0 || rect.IsEmpty()) return;
  const bool hasOne = AnyText(rowOne);
  const bool hasTwo = AnyText(rowTwo);
  const std::u16string separatorOne =
      visual.streamSeparator.empty() ? kDefaultRowSeparator : visual.streamSeparator;
  const std::u16string separatorTwo =
      visual.streamFormatSeparator.empty() ? kFormatSeparator : visual.streamFormatSeparator;
  // Handled before the shader scope below, because DrawStreamFormatText opens its own for the same
  // visual.
  if (visual.streamContent == kContentFormat) {
    if (!hasTwo) return;
    std::u16string joined;
    for (const std::u16string& t : rowTwo) {
      if (t.empty()) continue;
      // An empty text is skipped together with its separator, so first, empty, third gives first,
      // separator, third.
      if (!joined.empty()) joined += separatorTwo;
      joined += t;
    }
    DrawStreamFormatText(scene, visual, rect, joined, color, alpha, clip);
    return;
  }
  ScopedRoleShader shader(scene, visual, rect.ToFloat());
  // A negative gap means the default, while 0 is a real value. The scaling runs in 64 bits and
  // drops the fraction: 15 at 3/2 gives 22.
  int64_t gap = visual.streamGap >= 0 ? visual.streamGap : kDefaultGap;
  if (scaleNumerator > 0 && scaleDenominator > 0) {
    gap = std::max<int64_t>(0, gap * scaleNumerator / scaleDenominator);
  }
  const StreamPaintContext context{
      scene, visual, static_cast<int32_t>(std::min<int64_t>(gap, INT32_MAX)), color, alpha, clip};
  if (visual.streamContent == kContentDual) {
    const int32_t middle = rect.top + rect.Height() / 2;
    if (hasOne && hasTwo) {
      DrawDualRows(context, rect, rowOne, rowTwo, separatorOne, separatorTwo);
    } else if (hasOne) {
      // A row without its partner stays in its own half of the rectangle, but picks its size and
      // gap alone.
      DrawStreamRow(context, {rect.left, rect.top, rect.right, middle}, rowOne, separatorOne);
    } else if (hasTwo) {
      DrawStreamRow(context, {rect.left, middle, rect.right, rect.bottom}, rowTwo, separatorTwo);
    }
    return;
  }
  if (hasOne) DrawStreamRow(context, rect, rowOne, separatorOne);
}

void DrawStreamRow(const StreamPaintContext& context, const RenderRect& rect,
                   const StreamTexts& texts, const std::u16string& separator) {
  if (rect.IsEmpty() || !AnyText(texts)) return;
  const SkinRoleVisual& visual = context.visual;
  const std::u16string& face = Face(visual);
  const int64_t width = rect.Width();
  const int32_t rowHeight = rect.Height();
  std::array<int32_t, 3> widths{};
  int32_t m = 0, g = 0;
  int32_t n = StartSize(visual);
  for (;; --n) {
    int32_t tallest = 0;
    int64_t sum = 0;
    for (int i = 0; i < 3; ++i) {
      const StreamExtent e = MeasureLine(face, n, texts[i]);
      widths[i] = e.width;
      sum += e.width;
      tallest = std::max(tallest, e.height);
    }
    m = separator.empty() ? 0 : MeasureLine(face, n, separator).width;
    g = context.gap;
    // Room is reckoned for two separators and two gaps, however many texts are set. With widths
    // summing to 170, a separator of 4 and a gap of 12 that is 202; in a width of 200 the gap
    // shrinks to (200 - 8 - 170) / 2 = 11. Halving rounds down, so the result does not exceed the
    // width.
    if (width < 2 * int64_t{m} + 2 * int64_t{g} + sum) {
      g = static_cast<int32_t>(std::max<int64_t>(0, (width - 2 * int64_t{m} - sum) / 2));
    }
    const bool fits =
        width >= 2 * int64_t{m} + 2 * int64_t{g} + sum && (rowHeight <= 0 || tallest <= rowHeight);
    if (fits || n <= kMinStreamFontSize) break;
  }
  // For alignment the row ends at its last filled column: widths 50, 30 and 0 with a separator of
  // 4 and a gap of 12 give 50 + 30 + 16 = 96.
  const int32_t last = widths[2] > 0 ? 2 : widths[1] > 0 ? 1 : 0;
  int64_t sum = int64_t{last} * (m + g);
  for (int i = 0; i <= last; ++i) sum += widths[i];
  const int32_t left =
      AlignedLeft(visual, rect, static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)));
  // The slot is the separator's own width here, as no second row has to line up with it.
  DrawStreamColumns(context, rect, texts, separator, m, widths, m, g, n, face, VerticalFlag(visual),
                    left, last);
}

void DrawStreamColumns(const StreamPaintContext& context, const RenderRect& rect,
                       const StreamTexts& texts, const std::u16string& separator,
                       int32_t separatorWidth, const std::array<int32_t, 3>& widths, int32_t slot,
                       int32_t gap, int32_t size, const std::u16string& face, uint32_t verticalFlag,
                       int32_t left, int32_t lastColumn) {
  const uint32_t flags = verticalFlag | kLineFlags;
  int32_t x = left;
  for (int32_t i = 0; i <= lastColumn && i < 3; ++i) {
    if (!texts[i].empty() && widths[i] > 0) {
      DrawSkinText(context.scene, {x, rect.top, x + widths[i], rect.bottom}, texts[i], face, size,
                   kStreamWeight, context.color, context.alpha, flags, context.clip);
    }
    // Advances by the column's width even when this row has no text in it, so that later columns
    // keep the x they have in the other row.
    x += widths[i];
    if (i >= lastColumn) continue;
    // Nothing is drawn after the row's last text, though a longer second row may keep the loop
    // going.
    const bool laterText = std::any_of(texts.begin() + i + 1, texts.end(),
                                       [](const std::u16string& t) { return !t.empty(); });
    if (laterText && !separator.empty() && separatorWidth > 0 && slot > 0) {
      // A separator 4 wide in a slot of 10 starts 3 in. The gap comes after the slot, so it lies
      // between the separator's slot and the next text.
      const int32_t half = (slot - separatorWidth) / 2;
      const int32_t sx = half >= 1 ? x + half : x;
      DrawSkinText(context.scene, {sx, rect.top, sx + separatorWidth, rect.bottom}, separator, face,
                   size, kStreamWeight, context.color, context.alpha, flags, context.clip);
    }
    x += slot + gap;
  }
}

StreamExtent MeasureStreamText(const SkinRoleVisual& visual, const RenderRect& rect,
                               const std::u16string& text, int32_t size) {
  GdiTextRequest request;
  request.text = text;
  request.face = Face(visual);
  request.size = size;
  request.weight = kStreamWeight;
  request.boxWidth = std::max(1, rect.Width());
  request.boxHeight = std::max(1, rect.Height());
  request.flags = kLineFlags & ~DT_END_ELLIPSIS;  // the whole line's width
  request.autoSize = true;
  const SceneImageRef texture = GdiTextTextureCache::Instance().GetText(request);
  if (texture.id == 0 || texture.width < 1 || texture.height < 1) return {};
  if (texture.width < 2) return {0, texture.height};
  // One less than the mask's width, the same reduction DrawSkinText makes in its ellipsis test; a
  // box of exactly this width therefore does not cut the line.
  return {texture.width - 1, texture.height};
}

bool SplitAtBalancedSeparator(const SkinRoleVisual& visual, const RenderRect& rect,
                              const std::u16string& text, int32_t size, std::u16string* first,
                              std::u16string* second) {
  const std::vector<size_t> found = FormatSeparators(text);
  if (found.empty()) return false;
  const int32_t width = rect.Width();
  // Kept when no split fits the width: the first of one separator, the second of two or of three.
  size_t best = found[found.size() / 2];
  int64_t bestDifference = -1;
  for (size_t at : found) {
    const std::u16string a = text.substr(0, at);
    const std::u16string b = text.substr(at + kFormatSeparatorLength);
    const int32_t wa = MeasureStreamText(visual, rect, a, size).width;
    const int32_t wb = MeasureStreamText(visual, rect, b, size).width;
    // Both halves must fit before balance counts. In a width of 150, splits measuring 40 and 130,
    // 90 and 80, 140 and 30 differ by 90, 10 and 110, so the second wins.
    if (wa > width || wb > width) continue;
    const int64_t difference = std::abs(int64_t{wa} - wb);
    if (bestDifference < 0 || difference < bestDifference) {
      bestDifference = difference;
      best = at;
    }
  }
  *first = text.substr(0, best);
  *second = text.substr(best + kFormatSeparatorLength);
  return true;
}

void DrawStreamFormatText(WindowRenderScene& scene, const SkinRoleVisual& visual,
                          const RenderRect& rect, const std::u16string& text, uint32_t color,
                          uint8_t alpha, const RenderRectF* clip) {
  if (text.empty() || rect.Width() < 1 || rect.Height() < 1 || alpha == 0) return;
  ScopedRoleShader shader(scene, visual, rect.ToFloat());
  uint32_t horizontal = 0;
  if (visual.textAlign == kAlignCentre) horizontal = DT_CENTER;
  if (visual.textAlign == kAlignRight) horizontal = DT_RIGHT;
  const uint32_t vertical = VerticalFlag(visual);
  const std::u16string& face = Face(visual);
  const int32_t width = rect.Width();
  const int32_t height = rect.Height();
  auto fits = [&](const StreamExtent& e) { return e.width <= width && e.height <= height; };
  auto drawLine = [&](int32_t size) {
    DrawSkinText(scene, rect, text, face, size, kStreamWeight, color, alpha,
                 horizontal | vertical | kLineFlags, clip);
  };

  int32_t n = StartSize(visual);
  // One line at the starting size comes first, then two lines, and just then a smaller font. Once
  // split, the text does not return to one line.
  if (fits(MeasureStreamText(visual, rect, text, n))) {
    drawLine(n);
    return;
  }
  std::u16string one, two;
  if (!SplitAtBalancedSeparator(visual, rect, text, n, &one, &two)) {
    while (n > kMinStreamFontSize && !fits(MeasureStreamText(visual, rect, text, n))) --n;
    drawLine(n);
    return;
  }
  StreamExtent a, b;
  int32_t lineHeight = 0, block = 0;
  for (;;) {
    a = MeasureStreamText(visual, rect, one, n);
    b = MeasureStreamText(visual, rect, two, n);
    lineHeight = std::max(a.height, b.height);
    // The block is two lines and the space between them, half a line but at least 2 pixels. A line
    // height of 16 gives 32 + 8 = 40, and the second line starts 24 below the first.
    block = 2 * lineHeight + std::max(2, lineHeight / 2);
    if (n <= kMinStreamFontSize || (a.width <= width && b.width <= width && block <= height)) break;
    --n;
    // Widths change with the size, so another separator may now balance better. The result needs
    // no test: the unchanged text had a separator at the first split.
    SplitAtBalancedSeparator(visual, rect, text, n, &one, &two);
  }
  int32_t top = rect.top;
  if (visual.verticalAlign == kAlignBottom) {
    top = rect.bottom - block;
  } else if (visual.verticalAlign != kAlignTop) {
    top = rect.top + std::max(0, (height - block) / 2);
  }
  auto lineLeft = [&](int32_t w) {
    if (visual.textAlign == kAlignCentre) return rect.left + std::max(0, (width - w) / 2);
    if (visual.textAlign == kAlignRight) return rect.right - w;
    return rect.left;
  };
  const int32_t x1 = lineLeft(a.width);
  const int32_t x2 = lineLeft(b.width);
  // The lines are already placed, so no alignment flags are passed. A line that starts at the left
  // edge and is too wide has its box ended at the rectangle's right edge, which brings on the
  // ellipsis.
  DrawSkinText(scene, {x1, top, std::min(rect.right, x1 + a.width), top + lineHeight}, one, face, n,
               kStreamWeight, color, alpha, kLineFlags, clip);
  DrawSkinText(scene,
               {x2, top + block - lineHeight, std::min(rect.right, x2 + b.width), top + block}, two,
               face, n, kStreamWeight, color, alpha, kLineFlags, clip);
}
