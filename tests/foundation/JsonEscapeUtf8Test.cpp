#include "foundation/JsonEscapeUtf8.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
