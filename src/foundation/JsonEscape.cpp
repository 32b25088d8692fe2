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
  size_t run = 0;  // start of the bytes not yet appended; runs without escapes go in one copy
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstPrintable && c != '"' && c != '\\') continue;
    const char* escape = ShortEscape(c, controls);
    if (!escape && controls == JsonControlEscape::Copy) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (escape) {
      out += escape;
    } else {
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
}
