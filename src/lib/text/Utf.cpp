#include "lib/text/Utf.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Writes one code point (at most U+10FFFF) as one to four UTF-8 bytes; returns the end.
unsigned char* EncodeUtf8(unsigned char* p, uint32_t cp) {
  if (cp < 0x80) {
    *p++ = static_cast<unsigned char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
    *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
    *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
    *p++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  }
  return p;
}

// Whether the eight bytes from i are all ASCII (false when fewer than eight are left).
bool AsciiBlockAt(const unsigned char* s, size_t i, size_t n) {
  uint64_t block = 0;
  if (i + 8 > n) return false;
  std::memcpy(&block, s + i, 8);
  return (block & 0x8080808080808080ULL) == 0;
}

}  // namespace

bool IsWellFormedUtf8(std::string_view in) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      i += AsciiBlockAt(s, i, n) ? 8 : 1;
      continue;
    }
    // The second byte's range narrows after E0, ED, F0 and F4 (the well-formed sequences).
    int len = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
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
      return false;
    }
    if (n - i < static_cast<size_t>(len) || s[i + 1] < low || s[i + 1] > high) return false;
    for (int k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += static_cast<size_t>(len);
  }
  return true;
}

void AppendUtf8CodePoint(std::string& out, char32_t cp) {
  unsigned char bytes[4];
  out.append(reinterpret_cast<const char*>(bytes),
             static_cast<size_t>(EncodeUtf8(bytes, static_cast<uint32_t>(cp)) - bytes));
}

std::u16string Utf8ToWide(std::string_view in) {
  std::u16string out;
  Utf8ToWideInto(in, out);
  return out;
}

void Utf8ToWideInto(std::string_view in, std::u16string& out) {
  // Every UTF-8 byte makes at most one UTF-16 unit (four bytes make a surrogate pair), so the
  // units are written straight into room for as many units as bytes.
  out.resize(in.size());
  char16_t* d = out.data();
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      // Eight ASCII bytes at a time while they last.
      if (AsciiBlockAt(s, i, n)) {
        for (int k = 0; k < 8; ++k) d[k] = s[i + k];
        d += 8;
        i += 8;
        continue;
      }
      *d++ = c;
      ++i;
      continue;
    }
    // A well-formed three-byte sequence (CJK text is made of them) is decoded straight away.
    if ((c & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      const uint32_t cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        *d++ = static_cast<char16_t>(cp);
        i += 3;
        continue;
      }
    }
    int len = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      *d++ = kReplacement;
      ++i;
      continue;
    }
    // Consume the longest valid prefix of the sequence; a broken one yields one U+FFFD.
    int got = 1;
    while (got < len && i + got < n && (s[i + got] & 0xC0) == 0x80) {
      cp = (cp << 6) | (s[i + got] & 0x3F);
      ++got;
    }
    if (got < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *d++ = kReplacement;
      i += got;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *d++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *d++ = static_cast<char16_t>(cp);
    }
    i += len;
  }
  out.resize(static_cast<size_t>(d - out.data()));
}

std::string WideToUtf8(std::u16string_view in) {
  std::string out;
  AppendWideAsUtf8(out, in);
  return out;
}

void AppendWideAsUtf8(std::string& out, std::u16string_view in) {
  // Every UTF-16 unit makes at most three bytes (a surrogate pair makes four from two units).
  const size_t start = out.size();
  out.resize(start + in.size() * 3);
  auto* p = reinterpret_cast<unsigned char*>(out.data() + start);
  for (size_t i = 0; i < in.size(); ++i) {
    // Eight ASCII units at a time while they last.
    while (i + 8 <= in.size()) {
      uint64_t low, high;
      std::memcpy(&low, in.data() + i, sizeof low);
      std::memcpy(&high, in.data() + i + 4, sizeof high);
      if ((low | high) & 0xFF80FF80FF80FF80ULL) break;
      for (size_t k = 0; k < 8; ++k) p[k] = static_cast<unsigned char>(in[i + k]);
      p += 8;
      i += 8;
    }
    if (i == in.size()) break;
    uint32_t c = in[i];
    if (c < 0x80) {
      *p++ = static_cast<unsigned char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    p = EncodeUtf8(p, c);
  }
  out.resize(static_cast<size_t>(p - reinterpret_cast<unsigned char*>(out.data())));
}
