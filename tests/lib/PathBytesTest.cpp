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

// A stored path keeps a raw byte as the escape of its surrogate; the text an escape decodes to
// reads back as the same path, and text written before (all UTF-8) reads as it always did.
TEST(PathBytes, TheDecodedJsonStringOfAPathReadsBackAsThePath) {
  struct Case {
    std::string decoded;
    std::u16string path;
  };
  const Case kCases[] = {
      {"/m/caf\xC3\xA9.flac", u"/m/café.flac"},
      {"/m/caf\xED\xB3\xA9.flac", u"/m/caf\xDCE9.flac"},        // "\udce9"
      {"\xED\xB3\xBF\xED\xB3\xBE.flac", u"\xDCFF\xDCFE.flac"},  // "\udcff\udcfe"
      {"\xED\xA0\xBC\xED\xBE\xB5", u"\U0001F3B5"},              // "\ud83c\udfb5"
      {"\xED\xB3\xA9\xF0\x9F\x8E\xB5", u"\xDCE9\U0001F3B5"},    // raw byte, then a pair
      {"caf\xE9", u"caf\xDCE9"},                                // a raw byte as it is
      {"\xED\xA0\xBCx", u"\xDCED\xDCA0\xDCBCx"},                // a high half alone
      {"\xED\xB0\x80", u"\xDCED\xDCB0\xDC80"},                  // a low half no byte gives
      {"/m/caf\xEF\xBF\xBD.flac", u"/m/caf\uFFFD.flac"},        // U+FFFD stays U+FFFD
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.decoded));
    EXPECT_EQ(PathFromJsonString(c.decoded), c.path);
  }
  EXPECT_EQ(FindRawByte(u"a\xDCE9"
                        u"b\xDCFF"),
            1u);
  EXPECT_EQ(FindRawByte(u"a\xDCE9"
                        u"b\xDCFF",
                        2),
            3u);
  EXPECT_EQ(FindRawByte(u"\xD800\xDC80"), std::u16string_view::npos);
}
