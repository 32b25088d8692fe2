#include "lib/text/Utf.h"

#include <gtest/gtest.h>

#include "lib/icu/CodePage.h"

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
      // Runs of ASCII around and across blocks of eight units, a pair split by a block's end.
      {"/music/Artist/\xC3\xA9t\xC3\xA9 2024/01 - Song\xF0\x9F\x8E\xB5.flac",
       u"/music/Artist/\u00E9t\u00E9 2024/01 - Song\U0001F3B5.flac"},
      {"1234567\xF0\x9F\x8E\xB5"
       "abcdefgh"
       "\x7F\xC2\x80",
       u"1234567\U0001F3B5abcdefgh\u007F\u0080"},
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

// The check that lets a list skip its whole-text decode must accept exactly what the strict
// decoder accepts.
TEST(Utf, WellFormedUtf8AgreesWithTheStrictDecoder) {
  const std::string kCases[] = {
      "",
      "plain ASCII, long enough for whole blocks",
      std::string("a\0b", 3),
      "\xEF\xBB\xBF\xE6\xAD\x8C.flac",           // BOM and CJK
      "\xC3\xA9t\xC3\xA9",                         // two-byte
      "\xF0\x9F\x8E\xB5 \xF4\x8F\xBF\xBF",           // four-byte, up to U+10FFFF
      "\xEF\xBF\xBE",                             // a noncharacter is well-formed
      "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x80\x80\x80",
      "\xF0\x8F\xBF\xBF",                         // overlong forms
      "\xED\xA0\x80", "\xED\xBF\xBF",               // surrogates
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",  // beyond U+10FFFF
      "\x80", "abc\xBF",                           // a lone continuation
      "\xE6\xAD", "abcdefgh\xF0\x9F\x8E",           // cut short
      "\xE6\x41\x8C", "\xB8\xE8.mp3",               // a bad continuation; GBK bytes
  };
  for (const std::string& bytes : kCases) {
    std::u16string decoded;
    EXPECT_EQ(IsWellFormedUtf8(bytes), zicu::DecodeStrict(zicu::kCodePageUtf8, bytes, decoded))
        << testing::PrintToString(bytes);
  }
}
