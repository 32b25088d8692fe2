/*
 * Pins down how CSS text turns into colours, integers, boxes, float pairs, lists, font names and
 * plain strings. Colour, integer and float outputs start from a marker value, so that a rejected
 * text can be seen to leave them alone as well as return false. Lists and the font URL follow
 * another rule: their old contents are dropped. The locale test changes process-wide state and has
 * to put it back for whatever runs next.
 */
#include "skin/CssValues.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

TEST(CssValuesTest, Colours) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t color;
    uint8_t alpha;
  };
  // Colours come out as 0x00BBGGRR with alpha apart: #11223380 has red 0x11 in the low byte, hence
  // 0x332211. A short digit is doubled, so the last 8 of #0008 is 0x88, or 136. An alpha of 0.5
  // scales to 127.5 and rounds to 128, while 128 is taken as a byte already. Channels are clamped
  // and rounded: 300, -5, 12.4 become 255, 0, 12.
  const Case cases[] = {
      {"#fff", true, 0xFFFFFF, 255},
      {" #0008 ", true, 0x000000, 136},
      {"#11223380", true, 0x332211, 0x80},
      {"rgba(0, 0, 0, 0.5)", true, 0, 128},
      {"rgba(0,0,0,128)", true, 0, 128},
      {"RGB(300, -5, 12.4)", true, 0x0C00FF, 255},
      {"#12345", false, 0, 0},
      {"rgba(1, 2, 3)", false, 0, 0},
      {"red", false, 0, 0},
      {"#ggg", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t color = 0xDEAD;
    uint8_t alpha = 7;
    EXPECT_EQ(ParseCssColor(c.text, &color, &alpha), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(color, c.color) << c.text;
      EXPECT_EQ(alpha, c.alpha) << c.text;
    } else {
      EXPECT_EQ(color, 0xDEADu) << c.text;  // left as it was
      EXPECT_EQ(alpha, 7) << c.text;
    }
  }
}

TEST(CssValuesTest, IntegersAndBoxes) {
  struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Units and fractions after the whole number are dropped, so 7.9 gives 7. A sign has to touch
  // its digits. Values out of range stop at the int32_t limits instead of failing.
  const IntCase ints[] = {{"12px", true, 12},
                          {"px", false, 0},
                          {"-3", true, -3},
                          {"7.9", true, 7},
                          {" +50% ", true, 50},
                          {"", false, 0},
                          {"- 3", false, 0},
                          {"99999999999", true, INT32_MAX},
                          {"-99999999999", true, INT32_MIN}};
  for (const IntCase& c : ints) {
    int32_t v = -777;
    EXPECT_EQ(ParseCssInt(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -777) << c.text;
  }

  struct BoxCase {
    const char* text;
    bool ok;
    int32_t t, r, b, l;
  };
  // With two values, bottom copies top and left copies right; with three, only left is filled in,
  // from right.
  const BoxCase boxes[] = {{"4", true, 4, 4, 4, 4},          {"1 2", true, 1, 2, 1, 2},
                           {"1 2 3", true, 1, 2, 3, 2},      {"1 2 3 4", true, 1, 2, 3, 4},
                           {"1 2 3 4 5", false, 0, 0, 0, 0}, {"1 x", false, 0, 0, 0, 0},
                           {"  ", false, 0, 0, 0, 0}};
  for (const BoxCase& c : boxes) {
    int32_t t = 0, r = 0, b = 0, l = 0;
    EXPECT_EQ(ParseCssBox(c.text, &t, &r, &b, &l), c.ok) << c.text;
    EXPECT_EQ(std::vector<int32_t>({t, r, b, l}), std::vector<int32_t>({c.t, c.r, c.b, c.l}))
        << c.text;
  }

  // The old 9 shows that the list is replaced, not appended to. A semicolon does not separate
  // integers, and the failed call keeps nothing of the 1 and 2 before it. Blank text is a valid
  // empty list.
  std::vector<int32_t> list{9};
  EXPECT_TRUE(ParseCssIntList("1, -2 3px,+4", &list));
  EXPECT_EQ(list, std::vector<int32_t>({1, -2, 3, 4}));
  EXPECT_FALSE(ParseCssIntList("1 2;3", &list));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(ParseCssIntList("  ", &list));
  EXPECT_TRUE(list.empty());
}

TEST(CssValuesTest, UrlsQuotesFamiliesAndTokens) {
  EXPECT_EQ(ParseCssUrl("URL( 'a b.png' )"), "a b.png");
  EXPECT_EQ(ParseCssUrl("url(x.png"), "x.png");
  EXPECT_EQ(ParseCssUrl("url(\"unclosed"), "unclosed");
  EXPECT_EQ(ParseCssUrl("images/x.png"), "");
  EXPECT_EQ(StripCssQuotes(" ' Arial ' "), "Arial");
  EXPECT_EQ(StripCssQuotes("\"mixed'"), "\"mixed'");

  std::string url = "stale";
  // The first family wins, and a comma inside its quotes does not end it. The URL comes from a
  // later entry, and is emptied when the list has none.
  EXPECT_EQ(ParseFontFamily("\"My, Font\", Serif, url(fonts/my.ttf)", &url), u"My, Font");
  EXPECT_EQ(url, "fonts/my.ttf");
  EXPECT_EQ(ParseFontFamily("'微软雅黑', sans", &url), u"微软雅黑");
  EXPECT_EQ(url, "");
  EXPECT_EQ(ParseFontFamily("  ", nullptr), u"");

  // Here a semicolon does separate, and a repeated token keeps only its first place.
  EXPECT_EQ(ParseCssTokenList("a, b;a  c"), std::vector<std::string>({"a", "b", "c"}));
  EXPECT_EQ(StripCssComments("a/* x */b/* open"), "ab");
  EXPECT_EQ(TrimCssText("\t\v x y \f\r\n"), "x y");
}

TEST(CssValuesTest, FloatPairs) {
  struct Case {
    const char* text;
    bool ok;
    float first, second;
  };
  // A single value serves for both outputs, and results are clamped to 0..1, so 2,-1 gives 1 and
  // 0.
  const Case cases[] = {{"0.25", true, 0.25f, 0.25f},
                        {"2,-1", true, 1, 0},
                        {"0.5 0.75", true, 0.5f, 0.75f},
                        {"none", false, 0.9f, 0.9f},
                        {"nan", false, 0.9f, 0.9f}};
  for (const Case& c : cases) {
    float a = 0.9f, b = 0.9f;
    EXPECT_EQ(ParseCssFloatPair(c.text, &a, &b), c.ok) << c.text;
    EXPECT_FLOAT_EQ(a, c.first) << c.text;
    EXPECT_FLOAT_EQ(b, c.second) << c.text;
  }
}

// Numbers never follow the user's decimal comma (where such a locale is installed).
TEST(CssValuesTest, NumbersReadTheSameUnderAGermanLocale) {
  const char* before = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string behind the returned pointer.
  const std::string previous = before ? before : "C";
  // If the locale is not installed, this call changes nothing and the checks run under the old
  // one.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  float a = 0, b = 0;
  uint32_t color = 0;
  uint8_t alpha = 0;
  // Results are kept until the locale is restored, so no expectation runs under the changed one.
  const bool pair = ParseCssFloatPair("0.25, 0.5", &a, &b);
  const bool rgba = ParseCssColor("rgba(10.6, 0, 0, 0.5)", &color, &alpha);
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_TRUE(pair);
  EXPECT_FLOAT_EQ(a, 0.25f);
  EXPECT_FLOAT_EQ(b, 0.5f);
  EXPECT_TRUE(rgba);
  // 10.6 rounds to 11; a parser that expects a decimal comma would stop at 10.
  EXPECT_EQ(color, 11u);
  EXPECT_EQ(alpha, 128);
}

}  // namespace
