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
// text keeps the plain measure from the left. A line reads in the direction of its first letter.
TEST(Bidi, CaretsRangesAndSweepsFollowTheDrawnOrder) {
  // "אבג def" reads from the right: "def" at 0–30, the Hebrew run with its space at 30–70 (drawn
  // right to left, the space at 30–40).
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
      {&hebrewFirst, 0, 70}, {&hebrewFirst, 1, 60}, {&hebrewFirst, 3, 40},
      {&hebrewFirst, 4, 30}, {&hebrewFirst, 7, 30}, {&latinFirst, 4, 40},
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
      {&hebrewFirst, 1, 5, 45, {{0, 10}, {30, 60}}, {{0, 5}, {30, 70}}},
      {&hebrewFirst, 0, 2, 20, {{50, 70}}, {{50, 70}}},
      {&latinFirst, 3, 6, 55, {{30, 40}, {50, 70}}, {{0, 40}, {55, 70}}},
      {&plain, 1, 2, 15, {{10, 20}}, {{0, 15}}},
  };
  for (const SpanCase& c : spans) {
    EXPECT_EQ(zicu::RangeSpans(*c.line, c.from, c.to, TenEach), c.range) << c.from;
    EXPECT_EQ(zicu::LeadingSpans(*c.line, c.sweep, TenEach), c.swept) << c.sweep;
  }

  // A click lands before or after the character under it by the half clicked, in the
  // character's reading direction; beyond the line, on the nearer end character's outer edge.
  struct ClickCase {
    const std::u16string* line;
    int32_t x;
    size_t offset;
  };
  const ClickCase clicks[] = {
      {&hebrewFirst, -5, 4}, {&hebrewFirst, 2, 4},  {&hebrewFirst, 8, 5},  {&hebrewFirst, 34, 4},
      {&hebrewFirst, 36, 3}, {&hebrewFirst, 66, 0}, {&hebrewFirst, 75, 0}, {&latinFirst, -1, 0},
      {&latinFirst, 42, 7},  {&latinFirst, 75, 4},  {&plain, 14, 1},       {&plain, 16, 2},
  };
  for (const ClickCase& c : clicks)
    EXPECT_EQ(zicu::OffsetAtX(*c.line, c.x, TenEach), c.offset) << c.x;
}

namespace {

// The characters of a line left to right as its runs put them down.
std::u16string DrawnOrder(const std::u16string& line) {
  std::vector<zicu::BidiRun> runs;
  zicu::VisualRuns(line, runs);
  std::u16string out;
  for (const zicu::BidiRun& run : runs) {
    std::u16string piece = line.substr(run.start, run.length);
    if (run.rightToLeft) piece.assign(piece.rbegin(), piece.rend());
    out += piece;
  }
  return out;
}

}  // namespace

// A line takes its direction from its first letter outside isolates: an Arabic line reads from
// the right with its Latin words and numbers in their places, a Latin line from the left; a line
// without letters reads from the left, and so does a line whose only letters are set apart in
// isolates (a list row's number before an isolated Arabic title), each isolate in its own
// direction.
TEST(Bidi, ALineReadsInTheDirectionOfItsFirstLetter) {
  struct Case {
    std::u16string line;
    std::u16string drawn;  // without the isolates
    bool fromRight;
  };
  const Case kCases[] = {
      {u"\u0645\u0631\u062D\u0628\u0627 Hello \u064A\u0627 \u0639\u0627\u0644\u0645 2024",
       u"2024 \u0645\u0644\u0627\u0639 \u0627\u064A Hello \u0627\u0628\u062D\u0631\u0645", true},
      {u"Hello \u0645\u0631\u062D\u0628\u0627 2024", u"Hello 2024 \u0627\u0628\u062D\u0631\u0645",
       false},
      {u"2024 \u05D0\u05D1 Go", u"Go \u05D1\u05D0 2024", true},
      {u"12 34", u"12 34", false},
      {u"001. \u2068\u0645\u0631\u062D\u0628\u0627 2024\u2069 - \u2068\u05D0\u05D1\u2069",
       u"001. 2024 \u0627\u0628\u062D\u0631\u0645 - \u05D1\u05D0", false},
      {u"001. \u2068Go 7\u2069 - \u2068\u05D0\u05D1\u2069", u"001. Go 7 - \u05D1\u05D0", false},
      {u"\u2066Go\u2069 \u05D0\u05D1", u"\u05D1\u05D0 Go", true},
      {u"\u2067\u05D0\u05D1\u2069 Go", u"\u05D1\u05D0 Go", false},
  };
  for (const Case& c : kCases) {
    std::u16string drawn = DrawnOrder(c.line);
    std::erase_if(drawn, [](char16_t ch) { return ch >= u'\u2066' && ch <= u'\u2069'; });
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(zicu::ReadsRightToLeft(c.line), c.fromRight);
  }
}
