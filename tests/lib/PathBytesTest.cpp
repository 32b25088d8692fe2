#include "lib/text/PathBytes.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"

// Every name a Linux file system can give comes back as the same bytes; well-formed UTF-8 reads as
// the text it spells, and a byte that is not UTF-8 reads U+FFFD when shown.
TEST(PathBytes, EveryNameComesBackAsItsOwnBytes) {
  struct Case {
    std::string bytes;
    std::u16string wide;  // what the program carries
    std::u16string shown;
  };
  const Case kCases[] = {
      {"", u"", u""},
      {"/m/a.flac", u"/m/a.flac", u"/m/a.flac"},
      {"/m/caf\xC3\xA9.flac", u"/m/café.flac", u"/m/café.flac"},
      {"/m/caf\xE9.flac", u"/m/caf\xDCE9.flac", u"/m/caf\uFFFD.flac"},
      {"\xFF\xFE.flac", u"\xDCFF\xDCFE.flac", u"\uFFFD\uFFFD.flac"},
      {"cut\xE6\xAD.flac", u"cut\xDCE6\xDCAD.flac", u"cut\uFFFD\uFFFD.flac"},  // cut sequence
      {"\xED\xB3\xA9", u"\xDCED\xDCB3\xDCA9", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xC0\xAF", u"\xDCC0\xDCAF", u"\uFFFD\uFFFD"},                  // overlong
      {"\xF0\x9F\x8E\xB5\xE9", u"\U0001F3B5\xDCE9", u"\U0001F3B5\uFFFD"},
      {"AC\\DC.flac", u"AC\\DC.flac", u"AC\\DC.flac"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(PathFromBytes(c.bytes), c.wide);
    EXPECT_EQ(PathToBytes(c.wide), c.bytes);
    EXPECT_EQ(PathForDisplay(c.wide), c.shown);
    EXPECT_EQ(PathHasRawBytes(c.wide), c.wide != c.shown);
  }
  // A pair whose low half lies in the raw range is a character, and a surrogate that no name
  // gives is written as U+FFFD.
  EXPECT_EQ(PathToBytes(u"\xD800\xDC80"), WideToUtf8(u"\xD800\xDC80"));
  EXPECT_EQ(PathToBytes(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(PathToBytes(std::u16string(1, char16_t(0xDC41))), "\xEF\xBF\xBD");
  std::string appended = "x";
  AppendPathBytes(appended, u"\xDCE9");
  EXPECT_EQ(appended, "x\xE9");
}
