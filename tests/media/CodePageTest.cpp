#include "lib/icu/CodePage.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"

namespace {

TEST(CodePage, StrictDecodingFailsOnAnyBadSequence) {
  struct Case {
    int codePage;
    std::string bytes;
    bool ok;
    std::string utf8;
  };
  const Case kCases[] = {
      {936, "\xD2\xF4\xC0\xD6", true, "音乐"},
      {936, "abc", true, "abc"},
      {936, "\xD2", false, ""},              // truncated double-byte character
      {936, "\xD2\xF4\x81\x20", false, ""},  // 0x20 cannot follow a lead byte
      {936, "", true, ""},
      {1252, "caf\xE9", true, "café"},
      {65001, "\xE6\x97\xA5", true, "日"},
      {65001, "\xC0\xAF", false, ""},      // overlong
      {65001, "\xED\xA0\x80", false, ""},  // surrogate
      {99999, "abc", false, ""},           // unknown code page
  };
  for (const Case& c : kCases) {
    std::u16string out = u"untouched";
    EXPECT_EQ(zicu::DecodeStrict(c.codePage, c.bytes, out), c.ok) << c.codePage << " " << c.bytes;
    EXPECT_EQ(WideToUtf8(out), c.ok ? c.utf8 : "untouched");
  }
  std::u16string out;
  EXPECT_TRUE(zicu::DecodeGbkStrict("\xD2\xF4", out));
  EXPECT_EQ(WideToUtf8(out), "音");
}

TEST(CodePage, StrictEncodingRefusesUnmappableCharacters) {
  std::string bytes = "untouched";
  EXPECT_TRUE(zicu::EncodeStrict(936, u"音乐", bytes));
  EXPECT_EQ(bytes, "\xD2\xF4\xC0\xD6");
  bytes = "untouched";
  EXPECT_FALSE(zicu::EncodeStrict(1252, u"音", bytes));
  EXPECT_EQ(bytes, "untouched");
}

TEST(CodePage, AnsiCodePageFollowsTheLocaleUnlessSet) {
  EXPECT_EQ(zicu::DefaultAnsiCodePageForLocale("zh_CN.UTF-8"), 936);
  EXPECT_EQ(zicu::DefaultAnsiCodePageForLocale("zh_TW"), 936);
  EXPECT_EQ(zicu::DefaultAnsiCodePageForLocale("en_US.UTF-8"), 1252);
  EXPECT_EQ(zicu::DefaultAnsiCodePageForLocale(""), 1252);
  zicu::SetAnsiCodePage(1251);
  EXPECT_EQ(zicu::AnsiCodePage(), 1251);
  std::u16string out;
  EXPECT_TRUE(zicu::DecodeAnsiStrict("\xC0", out));
  EXPECT_EQ(WideToUtf8(out), "А");
  zicu::SetAnsiCodePage(0);
  EXPECT_TRUE(zicu::AnsiCodePage() == 936 || zicu::AnsiCodePage() == 1252);
  EXPECT_TRUE(zicu::IsCodePageSupported(936));
  EXPECT_FALSE(zicu::IsCodePageSupported(99999));
}

}  // namespace
