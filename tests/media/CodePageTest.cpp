/*
 * Checks zicu's strict conversions between code pages and UTF-16, and its choice of ANSI code
 * page. Strict means that one bad sequence or unmappable character fails the whole call and leaves
 * the output as it was. The ANSI page is derived from a locale name unless a page is set, and that
 * setting is shared by the process, so the last test clears it again.
 */
#include "lib/icu/CodePage.h"

#include <gtest/gtest.h>

#include <utility>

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
    // The marker text tells two outcomes apart: a failed call leaves it in place, while decoding
    // an empty input succeeds and clears it.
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
  // Every locale takes the legacy code page Windows gives its language (and region, for Chinese).
  const std::pair<const char*, int> kLocales[] = {
      {"zh_CN.UTF-8", 936},
      {"zh_SG", 936},
      {"zh", 936},
      {"zh_TW", 950},
      {"zh_HK.UTF-8", 950},
      {"zh-TW", 950},
      {"en_US.UTF-8", 1252},
      {"de_DE.UTF-8", 1252},
      {"fr_FR", 1252},
      {"is_IS", 1252},
      {"C.UTF-8", 1252},
      {"POSIX", 1252},
      {"", 1252},
      {"pl_PL.UTF-8", 1250},
      {"cs_CZ", 1250},
      {"hu_HU", 1250},
      {"sr_RS@latin", 1250},
      {"ru_RU.UTF-8", 1251},
      {"uk_UA", 1251},
      {"bg_BG", 1251},
      {"sr_RS", 1251},
      {"el_GR.UTF-8", 1253},
      {"tr_TR", 1254},
      {"he_IL", 1255},
      {"ar_EG", 1256},
      {"fa_IR", 1256},
      {"lt_LT", 1257},
      {"lv_LV", 1257},
      {"et_EE", 1257},
      {"vi_VN", 1258},
      {"th_TH", 874},
      {"ja_JP.UTF-8", 932},
      {"ko_KR.eucKR", 949},
  };
  // Separators and charset suffixes make no difference (zh_TW and zh-TW, ko_KR.eucKR), but the
  // script does: sr_RS gives 1251 and sr_RS@latin gives 1250.
  for (const auto& [locale, page] : kLocales) {
    EXPECT_EQ(zicu::DefaultAnsiCodePageForLocale(locale), page) << locale;
    EXPECT_TRUE(zicu::IsCodePageSupported(page)) << page;
  }
  zicu::SetAnsiCodePage(1251);
  EXPECT_EQ(zicu::AnsiCodePage(), 1251);
  std::u16string out;
  // Byte C0 is the Cyrillic letter only in 1251; in 1252 it is a Latin one, so this shows that the
  // setting reaches the decoder.
  EXPECT_TRUE(zicu::DecodeAnsiStrict("\xC0", out));
  EXPECT_EQ(WideToUtf8(out), "А");
  // Zero removes the setting, and the page follows the machine's locale again.
  zicu::SetAnsiCodePage(0);
  EXPECT_TRUE(zicu::AnsiCodePage() == 936 || zicu::AnsiCodePage() == 1252);
  EXPECT_TRUE(zicu::IsCodePageSupported(936));
  EXPECT_FALSE(zicu::IsCodePageSupported(99999));
}

}  // namespace
