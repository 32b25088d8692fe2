#include "foundation/JsonEscape.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned char kFirstPrintable = 0x20;

// The two-character escape of c, or null when c has none under controls.
const char* ShortEscape(char c, JsonControlEscape controls) {
  const bool shortControls = controls != JsonControlEscape::UnicodeAll;
  switch (c) {
    case '\t':
      return shortControls ? "\\t" : nullptr;
    case '\n':
      return shortControls ? "\\n" : nullptr;
    case '\r':
      return shortControls ? "\\r" : nullptr;
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return controls == JsonControlEscape::ShortForms ? "\\b" : nullptr;
    case '\f':
      return controls == JsonControlEscape::ShortForms ? "\\f" : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

void AppendJsonEscaped(std::string& out, std::string_view text, JsonControlEscape controls) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (const char* escape = ShortEscape(c, controls)) {
      out += escape;
    } else if (byte < kFirstPrintable && controls != JsonControlEscape::Copy) {
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
}
