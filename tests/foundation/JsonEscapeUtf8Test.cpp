#include "foundation/JsonEscapeUtf8.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/JsonEscape.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"

namespace {

TEST(JsonEscapeUtf8, EscapesControlBytesQuoteAndBackslashOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {"plain", "plain"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\Music\\a.flac", "C:\\\\Music\\\\a.flac"},
      {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\b\f", "\\u0008\\u000c"},
      {"\x7f", "\x7f"},
      {"\xe4\xb8\xad\xe6\x96\x87/", "\xe4\xb8\xad\xe6\x96\x87/"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(JsonEscapeUtf8(c.in), c.out) << c.in;
}

// The one-pass wide escaper makes the bytes of the UTF-8 escaper over the text's UTF-8 for every
// UTF-16 unit alone, every unit after a high surrogate and every unit before a low one, in text.
TEST(JsonEscapeUtf8, WideTextsAreEscapedAsTheirUtf8) {
  const auto expectSame = [](const std::u16string& text) {
    std::string wide = "x";
    AppendJsonEscapedWide(wide, text);
    std::string utf8 = "x";
    AppendJsonEscapedUtf8(utf8, WideToUtf8(text));
    ASSERT_EQ(wide, utf8) << WideToUtf8(text);
  };
  for (uint32_t c = 0; c <= 0xFFFF; ++c) {
    const auto u = static_cast<char16_t>(c);
    expectSame(std::u16string(1, u));
    expectSame(u"a" + std::u16string(1, u) + u"\"");
    expectSame(std::u16string{char16_t{0xD83C}, u});
    expectSame(std::u16string{u, char16_t{0xDFB5}});
  }
}

// A path is written as its text, a raw byte of its name as the escape of its surrogate; the string
// a JSON reader decodes gives the path back.
TEST(JsonEscapeUtf8, APathKeepsItsRawBytesAsEscapes) {
  struct Case {
    std::u16string path;
    std::string escaped;
  };
  const Case kCases[] = {
      {u"/m/café \"1\".flac", "/m/caf\xC3\xA9 \\\"1\\\".flac"},
      {u"/m/caf\xDCE9.flac", "/m/caf\\udce9.flac"},
      {u"\xDCFF\xDCFE\U0001F3B5\xDC80", "\\udcff\\udcfe\xF0\x9F\x8E\xB5\\udc80"},
      {u"a\tb\xD800", "a\\tb\xEF\xBF\xBD"},  // a surrogate no name gives: U+FFFD
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(JsonEscapePath(c.path), c.escaped);
    std::string decoded;
    for (size_t i = 0; i < c.escaped.size();) {
      if (c.escaped[i] == '\\') {
        i = AppendJsonUnescaped(decoded, c.escaped, i);
      } else {
        decoded += c.escaped[i++];
      }
    }
    EXPECT_EQ(PathFromJsonString(decoded), PathFromBytes(PathToBytes(c.path)));
  }
}

}  // namespace
