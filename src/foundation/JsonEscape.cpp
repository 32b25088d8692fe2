/*
 * Converts between raw bytes and the inside of a JSON string. AppendJsonEscaped walks a whole text
 * and asks ShortEscape for the form of each byte that cannot stand as it is, while
 * AppendJsonUnescaped decodes one escape per call and leaves the loop to its caller. Both append
 * to out, and neither handles the enclosing quotes.
 */
#include "foundation/JsonEscape.h"

#include <cstdint>

#include "lib/text/Utf.h"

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

// Gives -1 for anything else, so that a bad digit can be told from 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr size_t kUnicodeEscapeLength = 6;  // backslash, u, four digits

}  // namespace

// The byte after the backslash is read unchecked, so i + 1 must lie inside text.
size_t AppendJsonUnescaped(std::string& out, std::string_view text, size_t i) {
  const char e = text[i + 1];
  switch (e) {
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'u': {
      uint32_t v = 0;
      bool digits = i + kUnicodeEscapeLength <= text.size();
      for (size_t k = 2; digits && k < kUnicodeEscapeLength; ++k) {
        const int d = HexDigit(text[i + k]);
        digits = d >= 0;
        v = v * 16 + static_cast<uint32_t>(digits ? d : 0);
      }
      if (!digits) {
        out += 'u';
        break;
      }
      AppendUtf8CodePoint(out, v);
      return i + kUnicodeEscapeLength;
    }
    default:
      out += e;
      break;
  }
  return i + 2;
}

void AppendJsonEscaped(std::string& out, std::string_view text, JsonControlEscape controls) {
  size_t run = 0;  // start of the bytes not yet appended; runs without escapes go in one copy
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= kFirstPrintable && c != '"' && c != '\\') continue;
    const char* escape = ShortEscape(c, controls);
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
  // Copies what follows the last escape, or the whole text when there was none.
  out.append(text.data() + run, text.size() - run);
}
