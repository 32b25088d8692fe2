/*
 * Lays a line out in runs of one direction and answers geometry questions about it: caret place,
 * click offset, spans of a range or of a leading width. VisualRuns asks ICU for the runs in visual
 * order, and PlacedRuns gives each a left edge and width through the caller's measure callback.
 * The four geometry functions work on those placed runs, and take an empty list to mean that plain
 * left-to-right measuring is enough. Nothing is kept between calls. ReadsRightToLeft stands apart
 * and scans characters itself.
 */
#include "lib/icu/Bidi.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace zicu {

namespace {

// Below the Hebrew block no character is right-to-left, nor is any explicit direction mark.
constexpr char16_t kFirstRightToLeft = 0x0590;

struct BidiClose {
  void operator()(UBiDi* bidi) const noexcept { ubidi_close(bidi); }
};

// A run placed on the line: its left edge and width.
struct PlacedRun {
  BidiRun run;
  int32_t left = 0;
  int32_t width = 0;
  size_t End() const { return run.start + run.length; }
};

// The runs of the line in visual order with their places; empty when the line reads left to
// right throughout (the callers' plain case).
std::vector<PlacedRun> PlacedRuns(std::u16string_view line, const MeasurePiece& measure) {
  std::vector<BidiRun> runs;
  VisualRuns(line, runs);
  std::vector<PlacedRun> placed;
  // An empty line has no runs at all, so it also ends with an empty list and goes the callers'
  // plain way.
  if (runs.size() == 1 && !runs[0].rightToLeft) return placed;
  int32_t x = 0;
  // Runs come in visual order, so adding up widths gives their left edges without gaps: widths 30
  // and 20 give edges 0 and 30.
  for (const BidiRun& run : runs) {
    const int32_t width = measure(run.start, run.start + run.length);
    placed.push_back({run, x, width});
    x += width;
  }
  return placed;
}

}  // namespace

int32_t CaretX(std::u16string_view line, size_t offset, const MeasurePiece& measure) {
  // An offset past the end counts as the line's end, so the measure callback never gets a position
  // outside the text.
  offset = std::min(offset, line.size());
  const std::vector<PlacedRun> runs = PlacedRuns(line, measure);
  if (runs.empty()) return measure(0, offset);
  // The character the caret follows, or the first one.
  const size_t c = offset > 0 ? offset - 1 : 0;
  for (const PlacedRun& p : runs) {
    if (c < p.run.start || c >= p.End()) continue;
    if (offset == 0) return p.run.rightToLeft ? p.left + p.width : p.left;
    // In a right-to-left run the later characters lie to the left, so the caret's distance from
    // the run's left edge is the width of what follows it. With a run [0, 4) at 0 and 10 pixels a
    // character, offset 1 gives measure(1, 4) = 30.
    return p.run.rightToLeft ? p.left + measure(offset, p.End())
                             : p.left + measure(p.run.start, offset);
  }
  return 0;
}

namespace {

bool SplitsSurrogatePair(std::u16string_view line, size_t i) {
  return i > 0 && i < line.size() && line[i] >= 0xDC00 && line[i] <= 0xDFFF &&
         line[i - 1] >= 0xD800 && line[i - 1] <= 0xDBFF;
}

// Steps at least one unit, so called at the line's end it returns size + 1, which is what ends the
// fallback loop in OffsetAtX.
size_t NextBoundary(std::u16string_view line, size_t i) {
  ++i;
  while (SplitsSurrogatePair(line, i)) ++i;
  return i;
}

}  // namespace

size_t OffsetAtX(std::u16string_view line, int32_t x, const MeasurePiece& measure) {
  const std::vector<PlacedRun> runs = PlacedRuns(line, measure);
  if (!runs.empty()) {
    const PlacedRun& first = runs.front();
    const PlacedRun& last = runs.back();
    // Beyond either end the offset is the outer edge of the run drawn there: for a right-to-left
    // run its logical end lies at the left and its start at the right.
    if (x < first.left) return first.run.rightToLeft ? first.End() : first.run.start;
    if (x >= last.left + last.width) return last.run.rightToLeft ? last.run.start : last.End();
    for (const PlacedRun& p : runs) {
      if (x < p.left || x >= p.left + p.width) continue;
      // Walks the run by whole code points in logical order, measuring the left and right edge of
      // each as drawn; the edges swap roles in a right-to-left run.
      for (size_t a = p.run.start; a < p.End();) {
        const size_t b = std::min(NextBoundary(line, a), p.End());
        const int32_t left =
            p.run.rightToLeft ? p.left + measure(b, p.End()) : p.left + measure(p.run.start, a);
        const int32_t right =
            p.run.rightToLeft ? p.left + measure(a, p.End()) : p.left + measure(p.run.start, b);
        if (x >= left && x < right) {
          // The half nearer the character's reading start gives a, the other b. For a character
          // drawn from 10 to 20, x = 14 is the left half (28 < 30): a when it reads left to right,
          // b when right to left. At x = 15 it is the right half.
          const bool leftHalf = 2 * x < left + right;
          return leftHalf == p.run.rightToLeft ? b : a;
        }
        a = b;
      }
    }
  }
  // The nearest boundary by its caret.
  size_t best = 0;
  // Reached by plain lines, and by placed ones where no character's measured edges enclose x. Only
  // a strictly smaller distance replaces the best, so a tie keeps the lower offset: carets at 0
  // and 10 with x = 5 give the first.
  int32_t bestDistance = std::abs(CaretX(line, 0, measure) - x);
  for (size_t i = NextBoundary(line, 0); i <= line.size(); i = NextBoundary(line, i)) {
    const int32_t distance = std::abs(CaretX(line, i, measure) - x);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

std::vector<VisualSpan> RangeSpans(std::u16string_view line, size_t from, size_t to,
                                   const MeasurePiece& measure) {
  to = std::min(to, line.size());
  std::vector<VisualSpan> out;
  if (from >= to) return out;
  const std::vector<PlacedRun> runs = PlacedRuns(line, measure);
  if (runs.empty()) {
    out.push_back({measure(0, from), measure(0, to)});
    return out;
  }
  for (const PlacedRun& p : runs) {
    // The part of the range inside this run; runs the range misses give a >= b and are skipped.
    const size_t a = std::max<size_t>(from, p.run.start);
    const size_t b = std::min(to, p.End());
    if (a >= b) continue;
    if (p.run.rightToLeft) {
      // Mirrored, the range's end gives the left edge. For a run [0, 4) at 0 with 10 pixels a
      // character, the range [1, 3) gives measure(3, 4) = 10 and measure(1, 4) = 30.
      out.push_back({p.left + measure(b, p.End()), p.left + measure(a, p.End())});
    } else {
      out.push_back({p.left + measure(p.run.start, a), p.left + measure(p.run.start, b)});
    }
  }
  return out;
}

std::vector<VisualSpan> LeadingSpans(std::u16string_view line, int32_t width,
                                     const MeasurePiece& measure) {
  std::vector<VisualSpan> out;
  if (width <= 0) return out;
  std::vector<PlacedRun> runs = PlacedRuns(line, measure);
  if (runs.empty()) {
    // A plain line gets the width as asked, not cut to the line's own width; placed runs below cut
    // it to theirs.
    out.push_back({0, width});
    return out;
  }
  // PlacedRuns delivers visual order, but the width must be spent in reading order. A
  // right-to-left run at 40..70 read first and a left-to-right run at 0..40 read second share a
  // width of 50 as 40..70 and then 0..20; the sort at the end puts 0..20 first.
  std::sort(runs.begin(), runs.end(),
            [](const PlacedRun& a, const PlacedRun& b) { return a.run.start < b.run.start; });
  for (const PlacedRun& p : runs) {
    if (width <= 0) break;
    const int32_t fill = std::min(width, p.width);
    width -= fill;
    if (fill <= 0) continue;
    out.push_back(p.run.rightToLeft ? VisualSpan{p.left + p.width - fill, p.left + p.width}
                                    : VisualSpan{p.left, p.left + fill});
  }
  std::sort(out.begin(), out.end(),
            [](const VisualSpan& a, const VisualSpan& b) { return a.left < b.left; });
  return out;
}

bool ReadsRightToLeft(std::u16string_view text) {
  // Spares plain text the ICU property lookups. Testing single units is enough for characters
  // beyond the BMP too, as surrogates lie above the limit.
  const bool mayTurn =
      std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= kFirstRightToLeft; });
  if (!mayTurn) return false;
  // The first strong letter outside isolates decides, as the line's own layout does: a piece of
  // outside text set apart in an isolate never turns the line it stands in.
  int32_t isolates = 0;
  for (size_t i = 0; i < text.size();) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    const UCharDirection d = u_charDirection(c);
    if (d == U_LEFT_TO_RIGHT_ISOLATE || d == U_RIGHT_TO_LEFT_ISOLATE ||
        d == U_FIRST_STRONG_ISOLATE) {
      // An isolate that is never closed hides the rest of the text from the decision.
      ++isolates;
    } else if (d == U_POP_DIRECTIONAL_ISOLATE) {
      // A closing mark without an opener is ignored; letting the count go below zero would make
      // later letters at the outer level be skipped.
      if (isolates > 0) --isolates;
    } else if (isolates == 0 && d == U_LEFT_TO_RIGHT) {
      return false;
    } else if (isolates == 0 && (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC)) {
      return true;
    }
  }
  return false;
}

void VisualRuns(std::u16string_view text, std::vector<BidiRun>& out, ParagraphDirection direction) {
  out.clear();
  if (text.empty()) return;
  // The answer for plain text and for each ICU failure, so a non-empty text has at least one run.
  const BidiRun whole{0, static_cast<uint32_t>(text.size()), false};
  bool mayTurn = false;
  for (const char16_t c : text) mayTurn = mayTurn || c >= kFirstRightToLeft;
  // This shortcut comes before the direction argument is looked at, so such text is one
  // left-to-right run whichever direction is asked for.
  if (!mayTurn) {
    out.push_back(whole);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiClose> bidi(
      ubidi_openSized(static_cast<int32_t>(text.size()), 0, &status));
  if (bidi && U_SUCCESS(status)) {
    // ICU keeps a pointer to the text instead of copying it, so the text must stay valid while the
    // runs are read below.
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()),
                  static_cast<int32_t>(text.size()),
                  direction == ParagraphDirection::RightToLeft   ? UBIDI_RTL
                  : direction == ParagraphDirection::LeftToRight ? UBIDI_LTR
                                                                 : UBIDI_DEFAULT_LTR,
                  nullptr, &status);
  }
  const int32_t count = bidi && U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
  if (U_FAILURE(status) || count <= 0) {
    out.push_back(whole);
    return;
  }
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t start = 0;
    int32_t length = 0;
    // The index i counts visually, while start and length come back as a logical range of the
    // text.
    const UBiDiDirection direction = ubidi_getVisualRun(bidi.get(), i, &start, &length);
    if (length <= 0) continue;
    out.push_back(
        {static_cast<uint32_t>(start), static_cast<uint32_t>(length), direction == UBIDI_RTL});
  }
  if (out.empty()) out.push_back(whole);
}

}  // namespace zicu
