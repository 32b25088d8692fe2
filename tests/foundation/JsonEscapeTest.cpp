#include "foundation/JsonEscape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Escaped(std::string_view text, JsonControlEscape controls) {
  // Starts non-empty, so a function that overwrote its output instead of appending would fail each
  // case.
  std::string out = "[";
  AppendJsonEscaped(out, text, controls);
  return out;
}

TEST(JsonEscape, ControlBytesFollowTheChosenStyle) {
  struct Case {
    JsonControlEscape controls;
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {JsonControlEscape::Unicode, "q\" b\\ \t\n\r", "[q\\\" b\\\\ \\t\\n\\r"},
      {JsonControlEscape::Unicode, std::string("\b\f\x01\0", 4), "[\\u0008\\u000c\\u0001\\u0000"},
      {JsonControlEscape::ShortForms, "q\" b\\ \t\n\r", "[q\\\" b\\\\ \\t\\n\\r"},
      {JsonControlEscape::ShortForms, std::string("\b\f\x01\0", 4), "[\\b\\f\\u0001\\u0000"},
      {JsonControlEscape::ShortForms, "\x1f\x7f\xe4\xb8\xad", "[\\u001f\x7f\xe4\xb8\xad"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Escaped(c.in, c.controls), c.out) << c.in;
}

}  // namespace
