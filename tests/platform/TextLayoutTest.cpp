// Layout of skin text by format flags, on the box font: every character is size / 2 wide and a
// solid box of the line height, so positions can be read off the mask.
#include "platform/text/TextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/TextFlags.h"
#include "platform/text/sim/BoxFontTextEngine.h"
#include "support/DrawnText.h"

namespace {

using ztext::BoxFontTextEngine;
using ztext::FontSpec;
using ztext::TextExtent;

constexpr int32_t kSize = 10;  // advance 5, line height 10

struct Mask {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> pixels;

  Mask(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w * h), 0) {}
  ztext::TextMask View() { return {pixels.data(), width, height, width}; }
  uint8_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  // Inked columns of one row as a string of '#' and '.'.
  std::string Row(int32_t y) const {
    std::string s;
    for (int32_t x = 0; x < width; ++x) s += At(x, y) ? '#' : '.';
    return s;
  }
  // First and last inked row (-1 when none).
  std::pair<int32_t, int32_t> InkRows() const {
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (At(x, y)) {
          if (first < 0) first = y;
          last = y;
          break;
        }
      }
    }
    return {first, last};
  }
};

TEST(TextLayout, SingleLinePlacementByFlags) {
  struct Case {
    uint32_t flags;
    std::u16string text;
    const char* row;  // ink of the text's first row, 20 px wide box
    int32_t top;      // first inked row in a 30 px high box
  };
  const Case cases[] = {
      {DT_SINGLELINE, u"ab", "##########..........", 0},
      {DT_SINGLELINE | DT_CENTER, u"ab", ".....##########.....", 0},
      {DT_SINGLELINE | DT_RIGHT | DT_VCENTER, u"ab", "..........##########", 10},
      {DT_SINGLELINE | DT_BOTTOM, u"a b", "#####.....#####.....", 20},
      {DT_SINGLELINE | DT_NOPREFIX, u"&&", "##########..........", 0},    // "&" drawn, not a prefix
      {DT_SINGLELINE | DT_CENTER, u"abcdef", "####################", 0},  // wider: both sides cut
      {DT_SINGLELINE | DT_END_ELLIPSIS, u"abcdef", "####################", 0},
      {DT_SINGLELINE, u"a\x01" u"b", "##########..........", 0},  // controls take no space
      {DT_SINGLELINE, u"a\nb", "#####.....#####.....", 0},     // a line break shows as a space
  };
  BoxFontTextEngine engine;
  for (const Case& c : cases) {
    Mask mask(20, 30);
    auto view = mask.View();
    ztext::DrawText(engine, FontSpec{u"x", kSize}, c.text, 20, 30, c.flags, &view);
    const int32_t top = mask.InkRows().first;
    EXPECT_EQ(top, c.top) << c.flags;
    EXPECT_EQ(mask.Row(std::max(top, 0)), c.row) << c.flags;
  }
}

TEST(TextLayout, EllipsisKeepsWholeGraphemesThatFitBesideIt) {
  BoxFontTextEngine engine;
  const FontSpec font{u"x", kSize};
  // "e" + combining acute is one grapheme of two code points, 10 px in the box font.
  const std::u16string text = u"abe\u0301cd";
  struct Case {
    int32_t width;
    int32_t expected;  // laid-out width with the ellipsis
  };
  for (const Case& c : {Case{29, 25}, Case{24, 15}, Case{14, 10}, Case{4, 5}}) {
    const TextExtent e = ztext::DrawText(engine, font, text, c.width, 10,
                                         DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT, nullptr);
    EXPECT_EQ(e.width, c.expected) << c.width;
    EXPECT_EQ(e.height, 10);
  }
  // Fits: no ellipsis at all.
  EXPECT_EQ(
      ztext::DrawText(engine, font, u"abc", 15, 10, DT_SINGLELINE | DT_END_ELLIPSIS, nullptr).width,
      15);
}

TEST(TextLayout, WordBreakAtSpacesAndOverlongWordsAtGraphemes) {
  BoxFontTextEngine engine;
  const FontSpec font{u"x", kSize};
  struct Case {
    std::u16string text;
    uint32_t flags;
    int32_t width;
    TextExtent expected;
  };
  const uint32_t wrap = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_CALCRECT;
  const Case cases[] = {
      {u"aa bb cc", wrap, 30, {25, 20}},                    // "aa bb" | "cc"
      {u"aa bb cc", wrap, 100, {40, 10}},                   // one line
      {u"aa   bb", wrap, 10, {10, 20}},                     // spaces at the break are dropped
      {u"abcdefgh", wrap, 20, {20, 20}},                    // overlong word split at graphemes
      {u"ab", wrap, 3, {5, 20}},                            // not one grapheme fits: one each
      {u"abcdefgh", wrap & ~DT_EDITCONTROL, 20, {40, 10}},  // without: overflows unsplit
      {u"ab\ncd\r\n\ref", DT_CALCRECT, 100, {10, 40}},      // line feeds, an empty line
      {u"\u6b4c\u8bcd\u6b4c\u8bcd", wrap, 12, {10, 20}},    // CJK without spaces
  };
  for (const Case& c : cases) {
    const TextExtent e = ztext::DrawText(engine, font, c.text, c.width, 0, c.flags, nullptr);
    EXPECT_EQ(e.width, c.expected.width) << c.width;
    EXPECT_EQ(e.height, c.expected.height) << c.width;
  }
}

TEST(TextLayout, WrappedLinesAreAlignedEachAndStackFromTheTop) {
  BoxFontTextEngine engine;
  Mask mask(25, 30);
  auto view = mask.View();
  ztext::DrawText(engine, FontSpec{u"x", kSize}, u"aaaa b", 25, 30,
                  DT_WORDBREAK | DT_EDITCONTROL | DT_CENTER | DT_VCENTER, &view);
  EXPECT_EQ(mask.Row(0), "..####################...");
  EXPECT_EQ(mask.Row(10), "..........#####..........");
  EXPECT_EQ(mask.InkRows(), std::make_pair(0, 19));  // vertical centring is for single lines
}

// A line holding a right-to-left run is cut and broken by the text's order, each part then drawn
// in visual order.
TEST(TextLayout, RightToLeftTextIsCutAndBrokenInTheTextsOrder) {
  BoxFontTextEngine box;
  const FontSpec font{u"x", kSize};
  struct Case {
    std::u16string text;
    uint32_t flags;
    int32_t width;
    std::vector<std::u16string> drawn;  // each line's characters, left to right
  };
  const Case cases[] = {
      {u"001. \u05D0\u05D1 12 - Ab", DT_SINGLELINE, 200, {u"Ab - 12 \u05D1\u05D0 .001"}},
      {u"Ab - \u05D0\u05D1 12", DT_SINGLELINE, 200, {u"Ab - 12 \u05D1\u05D0"}},
      // The ellipsis keeps the text's beginning: the Hebrew word's first letters.
      {u"Ab - \u05D0\u05D1\u05D2\u05D3",
       DT_SINGLELINE | DT_END_ELLIPSIS,
       42,
       {u"Ab - \u05D1\u05D0\u2026"}},
      {u"\u05D0\u05D1 \u05D2\u05D3 \u05D4\u05D5",
       DT_WORDBREAK,
       27,
       {u"\u05D3\u05D2 \u05D1\u05D0", u"\u05D5\u05D4"}},
      // A broken line keeps its paragraph's direction: the second line starts with a Latin word
      // yet reads from the right.
      {u"\u05D0\u05D1\u05D2\u05D3\u05D4 ab \u05D5\u05D6",
       DT_WORDBREAK,
       27,
       {u"\u05D4\u05D3\u05D2\u05D1\u05D0", u"\u05D6\u05D5 ab"}},
      {u"ab cd \u05D0\u05D1 ef", DT_WORDBREAK, 27, {u"ab cd", u"\u05D1\u05D0 ef"}},
  };
  for (const Case& c : cases) {
    ztest::DrawnText drawn(&box);
    Mask mask(c.width, 30);
    auto view = mask.View();
    ztext::DrawText(drawn, font, c.text, c.width, 30, c.flags, &view);
    EXPECT_EQ(drawn.Drawn(), c.drawn) << c.flags;
  }
}

TEST(TextLayout, EmptyTextMeasuresNothing) {
  BoxFontTextEngine engine;
  const TextExtent e = ztext::DrawText(engine, FontSpec{u"x", kSize}, u"", 10, 10,
                                       DT_CALCRECT | DT_WORDBREAK, nullptr);
  EXPECT_EQ(e.width, 0);
  EXPECT_EQ(e.height, 0);
  EXPECT_EQ(ztext::MeasureTextExtent(engine, FontSpec{u"x", 7}, u"abc"), 9);  // advance 7 / 2
}

}  // namespace
