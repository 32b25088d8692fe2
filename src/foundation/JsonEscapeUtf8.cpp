/*
 * Builds escaped UTF-8 for JSON strings from UTF-8, wide text and paths. UTF-8 input goes straight
 * to AppendJsonEscaped, while wide text has its own encoder that converts and escapes together.
 * Paths are cut at their raw bytes, and the pieces between go through one of those two, depending
 * on the control form asked for.
 */
#include "foundation/JsonEscapeUtf8.h"

#include <cstdint>

#include "foundation/JsonEscape.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr uint32_t kReplacement = 0xFFFD;
// The most bytes one UTF-16 unit makes: a control byte's \u00XX.
constexpr size_t kMaxBytesPerUnit = 6;

}  // namespace

void AppendJsonEscapedUtf8(std::string& out, std::string_view utf8) {
  AppendJsonEscaped(out, utf8, JsonControlEscape::Unicode);
}

std::string JsonEscapeUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  AppendJsonEscapedUtf8(out, utf8);
  return out;
}

// Grows out to the worst case, writes through a bare pointer and cuts the rest off at the end.
// Nothing in the loop may resize out, as p would then dangle, and no branch may write more than
// kMaxBytesPerUnit bytes for each unit it consumes.
void AppendJsonEscapedWide(std::string& out, std::u16string_view text) {
  const size_t start = out.size();
  out.resize(start + text.size() * kMaxBytesPerUnit);
  char* p = out.data() + start;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\') {
        *p++ = static_cast<char>(c);
        continue;
      }
      *p++ = '\\';
      switch (c) {
        case '"':
        case '\\':
          *p++ = static_cast<char>(c);
          break;
        case '\t':
          *p++ = 't';
          break;
        case '\n':
          *p++ = 'n';
          break;
        case '\r':
          *p++ = 'r';
          break;
        default:
          *p++ = 'u';
          *p++ = '0';
          *p++ = '0';
          *p++ = kHexDigits[c >> 4];
          *p++ = kHexDigits[c & 0xF];
          break;
      }
      continue;
    }
    if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    // A high half followed by a low half forms one code point of four bytes. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. The extra step of i skips
    // the low half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

void AppendJsonEscapedPath(std::string& out, std::u16string_view path, JsonControlEscape controls) {
  const auto appendText = [&](std::u16string_view text) {
    // AppendJsonEscapedWide knows the Unicode form only, so other forms take the way through a
    // UTF-8 copy.
    if (controls == JsonControlEscape::Unicode) {
      AppendJsonEscapedWide(out, text);
    } else {
      AppendJsonEscaped(out, WideToUtf8(text), controls);
    }
  };
  size_t from = 0;
  for (size_t raw = FindRawByte(path); raw != std::u16string_view::npos;
       raw = FindRawByte(path, from)) {
    appendText(path.substr(from, raw - from));
    // Raw bytes are written here and not passed to appendText, where AppendJsonEscapedWide would
    // replace them with U+FFFD. The fixed "dc" needs only the low byte added: U+DCE9 gives the
    // digits e and 9.
    out += "\\udc";
    out += kHexDigits[(path[raw] >> 4) & 0xF];
    out += kHexDigits[path[raw] & 0xF];
    from = raw + 1;
  }
  appendText(path.substr(from));
}

std::string JsonEscapePath(std::u16string_view path, JsonControlEscape controls) {
  std::string out;
  out.reserve(path.size() + 8);
  AppendJsonEscapedPath(out, path, controls);
  return out;
}
