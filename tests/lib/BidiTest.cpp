#include "lib/icu/Bidi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zicu::VisualSpan;

// Every UTF-16 unit ten pixels wide, as a monospaced font would draw it.
int32_t TenEach(size_t from, size_t to) {
  return to > from ? static_cast<int32_t>(to - from) * 10 : 0;
}

}  // namespace

// Carets, selections and sweeps on a line land where its characters are drawn: a Hebrew run
// reads from its right edge, a Latin run or a number from its left; a line without right-to-left
// text keeps the plain measure from the left.
TEST(Bidi, CaretsRangesAndSweepsFollowTheDrawnOrder) {
  // "אבג def": the Hebrew run at 0–30 (drawn right to left), " def" at 30–70.
  const std::u16string hebrewFirst = u"\u05D0\u05D1\u05D2 def";
  // "abc אבג": "abc " at 0–40, the Hebrew run at 40–70.
  const std::u16string latinFirst = u"abc \u05D0\u05D1\u05D2";
  struct CaretCase {
    const std::u16string* line;
    size_t offset;
    int32_t x;
  };
  const std::u16string plain = u"abc";
  const CaretCase carets[] = {
      {&hebrewFirst, 0, 30}, {&hebrewFirst, 1, 20}, {&hebrewFirst, 3, 0},
      {&hebrewFirst, 4, 40}, {&hebrewFirst, 7, 70}, {&latinFirst, 4, 40},
      {&latinFirst, 5, 60},  {&latinFirst, 7, 40},  {&plain, 2, 20},
  };
  for (const CaretCase& c : carets)
    EXPECT_EQ(zicu::CaretX(*c.line, c.offset, TenEach), c.x) << c.offset;

  struct SpanCase {
    const std::u16string* line;
    size_t from, to;
    int32_t sweep;
    std::vector<VisualSpan> range, swept;
  };
  const SpanCase spans[] = {
      {&hebrewFirst, 1, 5, 45, {{0, 20}, {30, 50}}, {{0, 30}, {30, 45}}},
      {&hebrewFirst, 0, 2, 20, {{10, 30}}, {{10, 30}}},
      {&latinFirst, 3, 6, 55, {{30, 40}, {50, 70}}, {{0, 40}, {55, 70}}},
      {&plain, 1, 2, 15, {{10, 20}}, {{0, 15}}},
  };
  for (const SpanCase& c : spans) {
    EXPECT_EQ(zicu::RangeSpans(*c.line, c.from, c.to, TenEach), c.range) << c.from;
    EXPECT_EQ(zicu::LeadingSpans(*c.line, c.sweep, TenEach), c.swept) << c.sweep;
  }
}
