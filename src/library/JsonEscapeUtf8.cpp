/*
 * Escapes text for the inside of a JSON string, without adding the surrounding quotes. It works
 * byte by byte, and UTF-8 sequences pass through unchanged because their bytes are all 0x80 or
 * above.
 */
#include "library/JsonEscapeUtf8.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned char kFirstPrintable = 0x20;

}  // namespace

void AppendJsonEscapedUtf8(std::string& out, std::string_view utf8) {
  for (const char ch : utf8) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < kFirstPrintable) {
          out += "\\u00";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0xF];
        } else {
          out += ch;
        }
    }
  }
}

std::string JsonEscapeUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  AppendJsonEscapedUtf8(out, utf8);
  return out;
}
