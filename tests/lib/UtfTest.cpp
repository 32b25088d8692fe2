#include "lib/text/Utf.h"

#include <gtest/gtest.h>

TEST(Utf, RoundTripsAndReplacesInvalidInput) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  };
  const Case kCases[] = {
      {"", u""},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"中文"},
      {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
  }
  EXPECT_EQ(Utf8ToWide("a\xFF"
                       "b"),
            u"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide("\xE4\xB8"), u"\uFFFD");        // truncated sequence
  EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  std::string appended = "x";
  AppendWideAsUtf8(appended, std::u16string(u"\u00E9\xDC00\xD800" u"a"));  // lone surrogates
  EXPECT_EQ(appended,
            "x\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"
            "a");
}
