#include "lib/text/PathBytes.h"

#include <cstdint>

#include "lib/text/Utf.h"

namespace {

constexpr char16_t kRawByteBase = 0xDC00;  // + the byte (0x80..0xFF)
constexpr char16_t kRawByteFirst = 0xDC80;
constexpr char16_t kRawByteLast = 0xDCFF;
constexpr char16_t kReplacement = 0xFFFD;

bool IsRawByteUnit(std::u16string_view text, size_t i) {
  const char16_t c = text[i];
  if (c < kRawByteFirst || c > kRawByteLast) return false;
  // A low surrogate completing a pair is a character, not a raw byte.
  return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
}

// The length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
size_t WellFormedLength(const unsigned char* s, size_t i, size_t n) {
  const unsigned char c = s[i];
  size_t len = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n - i < len || s[i + 1] < low || s[i + 1] > high) return 0;
  for (size_t k = 2; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
  }
  return len;
}

}  // namespace

std::u16string PathFromBytes(std::string_view bytes) {
  std::u16string out;
  PathFromBytesInto(bytes, out);
  return out;
}

void PathFromBytesInto(std::string_view bytes, std::u16string& out) {
  // Well-formed names (nearly all) take the fast decoder as they are.
  if (IsWellFormedUtf8(bytes)) {
    Utf8ToWideInto(bytes, out);
    return;
  }
  out.clear();
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  std::u16string piece;
  while (i < n) {
    // The longest well-formed run is decoded in one go; the byte that ends it is kept raw.
    size_t j = i;
    while (j < n) {
      const size_t len = WellFormedLength(s, j, n);
      if (len == 0) break;
      j += len;
    }
    if (j > i) {
      Utf8ToWideInto(bytes.substr(i, j - i), piece);
      out += piece;
    }
    if (j < n) out.push_back(static_cast<char16_t>(kRawByteBase + s[j++]));
    i = j;
  }
}

std::string PathToBytes(std::u16string_view path) {
  std::string out;
  AppendPathBytes(out, path);
  return out;
}

void AppendPathBytes(std::string& out, std::u16string_view path) {
  size_t i = 0;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !IsRawByteUnit(path, j)) ++j;
    // Text between raw bytes: pairs become their characters, any other lone surrogate U+FFFD.
    if (j > i) AppendWideAsUtf8(out, path.substr(i, j - i));
    if (j < path.size()) out.push_back(static_cast<char>(path[j++] - kRawByteBase));
    i = j;
  }
}

bool PathHasRawBytes(std::u16string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsRawByteUnit(path, i)) return true;
  }
  return false;
}

size_t FindRawByte(std::u16string_view path, size_t from) {
  for (size_t i = from; i < path.size(); ++i) {
    if (IsRawByteUnit(path, i)) return i;
  }
  return std::u16string_view::npos;
}

std::u16string PathFromJsonString(std::string_view decoded) {
  // Nearly every stored path holds no escaped surrogate (its three bytes start with 0xED).
  if (decoded.find('\xED') == std::string_view::npos) return PathFromBytes(decoded);
  std::u16string out;
  out.reserve(decoded.size());
  const auto* s = reinterpret_cast<const unsigned char*>(decoded.data());
  const size_t n = decoded.size();
  // The surrogate encoded at s[i] (0 when there is none).
  const auto encodedSurrogate = [&](size_t i) -> char16_t {
    if (n - i < 3 || s[i] != 0xED || s[i + 1] < 0xA0 || s[i + 1] > 0xBF ||
        (s[i + 2] & 0xC0) != 0x80)
      return 0;
    return static_cast<char16_t>(0xD000 | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
  };
  size_t run = 0;  // start of the bytes not yet decoded
  std::u16string piece;
  for (size_t i = 0; i < n;) {
    const char16_t unit = encodedSurrogate(i);
    if (unit == 0) {
      ++i;
      continue;
    }
    PathFromBytesInto(decoded.substr(run, i - run), piece);
    out += piece;
    i += 3;
    if (unit <= 0xDBFF) {
      const char16_t low = i < n ? encodedSurrogate(i) : 0;
      if (low >= 0xDC00) {
        out += unit;
        out += low;
        i += 3;
      } else {
        for (size_t k = i - 3; k < i; ++k) out += static_cast<char16_t>(kRawByteBase + s[k]);
      }
    } else if (unit >= kRawByteFirst && unit <= kRawByteLast) {
      out += unit;
    } else {
      for (size_t k = i - 3; k < i; ++k) out += static_cast<char16_t>(kRawByteBase + s[k]);
    }
    run = i;
  }
  PathFromBytesInto(decoded.substr(run), piece);
  out += piece;
  return out;
}

std::u16string PathForDisplay(std::u16string_view path) {
  std::u16string out(path);
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsRawByteUnit(path, i)) out[i] = kReplacement;
  }
  return out;
}
