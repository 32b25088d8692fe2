#include "lib/text/TerminalText.h"

#include <cstdint>

#include "lib/text/Utf.h"

namespace {

// The length of the well-formed UTF-8 sequence that starts at text[i] (a byte of 0x80 or more),
// 0 when none does.
size_t WellFormedLength(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const size_t len = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
  if (len == 0 || text.size() - i < len || !IsWellFormedUtf8(text.substr(i, len))) return 0;
  return len;
}

}  // namespace

std::string TerminalText(std::string_view in) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size());
  auto escape = [&](const char* lead, uint32_t value, int digits) {
    out += lead;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
  };
  for (size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c < 0x20 || c == 0x7F) {
        escape("\\x", c, 2);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const size_t len = WellFormedLength(in, i);
    if (len == 0) {
      escape("\\x", c, 2);
      ++i;
      continue;
    }
    uint32_t cp = c & (0x7Fu >> len);
    for (size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3Fu);
    // C1 controls, and the marks that embed, override or isolate a direction (a name holding
    // one could show its letters in another order than they are).
    const bool control =
        cp <= 0x9F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    if (control) {
      escape("\\u", cp, 4);
    } else {
      out.append(in.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string TerminalLines(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t begin = 0; begin <= in.size();) {
    size_t end = in.find('\n', begin);
    const bool last = end == std::string_view::npos;
    if (last) end = in.size();
    std::string_view line = in.substr(begin, end - begin);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    out += TerminalText(line);
    if (last) break;
    out += '\n';
    begin = end + 1;
  }
  return out;
}
