#include "foundation/JsonEscapeUtf8.h"

#include "foundation/JsonEscape.h"

void AppendJsonEscapedUtf8(std::string& out, std::string_view utf8) {
  AppendJsonEscaped(out, utf8, JsonControlEscape::Unicode);
}

std::string JsonEscapeUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  AppendJsonEscapedUtf8(out, utf8);
  return out;
}
