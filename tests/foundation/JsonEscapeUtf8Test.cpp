#include "foundation/JsonEscapeUtf8.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
