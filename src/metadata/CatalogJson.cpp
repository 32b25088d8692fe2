#include "metadata/CatalogJson.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/text/Utf.h"

namespace {

constexpr size_t kHexDigits = 4;
constexpr char32_t kReplacement = 0xFFFD;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && IsJsonSpace(text[pos])) ++pos;
  return pos;
}

// The four hexadecimal digits at text[pos]; a digit that is none counts as 0.
char32_t HexValue(std::string_view text, size_t pos) {
  char32_t v = 0;
  for (size_t i = 0; i < kHexDigits; ++i) {
    const char c = text[pos + i];
    int d = 0;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    v = v * 16 + static_cast<char32_t>(d);
  }
  return v;
}

bool IsHighSurrogate(char32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool IsLowSurrogate(char32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

// The index of the first '"' or '\\' at or after text[i]; the text's size when there is none.
// Sixteen bytes are tested at once: string values make up most of the text.
size_t FindQuoteOrEscape(std::string_view text, size_t i) {
  const size_t n = text.size();
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i escape = _mm_set1_epi8('\\');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, escape)));
    if (hits != 0) return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(hits)));
  }
#endif
  for (; i < n; ++i) {
    if (text[i] == '"' || text[i] == '\\') return i;
  }
  return n;
}

// The value position after a key that ends at text[pos] (blanks, ':' and blanks skipped), or npos.
size_t ValueAfterKey(std::string_view text, size_t pos) {
  pos = SkipSpace(text, pos);
  if (pos >= text.size() || text[pos] != ':') return std::string_view::npos;
  return SkipSpace(text, pos + 1);
}

}  // namespace

bool JsonReadString(std::string_view text, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= text.size() || text[pos] != '"') return false;
  size_t p = pos + 1;
  while (p < text.size()) {
    // Copy the plain run up to the next quote or backslash at once.
    size_t stop = p;
    while (stop < text.size() && text[stop] != '"' && text[stop] != '\\') ++stop;
    out.append(text.data() + p, stop - p);
    p = stop;
    if (p >= text.size()) break;
    if (text[p] == '"') {
      pos = p + 1;
      return true;
    }
    if (p + 1 >= text.size()) return false;
    const char e = text[p + 1];
    p += 2;
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'u': {
        if (p + kHexDigits > text.size()) {
          out += 'u';
          break;
        }
        char32_t v = HexValue(text, p);
        p += kHexDigits;
        if (IsHighSurrogate(v)) {
          // A high half joins the low half escaped right after it.
          const bool pair = p + 2 + kHexDigits <= text.size() && text[p] == '\\' &&
                            text[p + 1] == 'u' && IsLowSurrogate(HexValue(text, p + 2));
          if (pair) {
            v = 0x10000 + ((v - 0xD800) << 10) + (HexValue(text, p + 2) - 0xDC00);
            p += 2 + kHexDigits;
          } else {
            v = kReplacement;
          }
        } else if (IsLowSurrogate(v)) {
          v = kReplacement;
        }
        AppendUtf8CodePoint(out, v);
        break;
      }
      default:
        out += e;
        break;
    }
  }
  return false;
}

bool JsonRawStringAt(std::string_view text, size_t pos, JsonRawString& out) {
  if (pos >= text.size() || text[pos] != '"') return false;
  bool escaped = false;
  for (size_t i = FindQuoteOrEscape(text, pos + 1); i < text.size();
       i = FindQuoteOrEscape(text, i + 2)) {
    if (text[i] == '"') {
      out = {pos, text.substr(pos + 1, i - pos - 1), escaped};
      return true;
    }
    escaped = true;  // a backslash: the byte after it stands for itself
  }
  return false;
}

bool JsonRawStringArrayAt(std::string_view text, size_t pos, std::vector<JsonRawString>& out) {
  out.clear();
  if (pos >= text.size() || text[pos] != '[') return false;
  size_t p = SkipSpace(text, pos + 1);
  if (p < text.size() && text[p] == ']') return true;
  JsonRawString s;
  while (JsonRawStringAt(text, p, s)) {
    out.push_back(s);
    p = SkipSpace(text, s.open + s.raw.size() + 2);
    if (p >= text.size()) break;
    if (text[p] == ']') return true;
    if (text[p] != ',') break;
    p = SkipSpace(text, p + 1);
  }
  out.clear();
  return false;
}

std::string_view JsonStringText(std::string_view text, const JsonRawString& s,
                                std::string& scratch) {
  if (!s.escaped) return s.raw;
  size_t pos = s.open;
  JsonReadString(text, pos, scratch);
  return scratch;
}

JsonKeySet::JsonKeySet(const std::string_view* keys, size_t count)
    : keys_(keys), count_(std::min<size_t>(count, 64)) {
  all_ = count_ == 64 ? ~uint64_t{0} : (uint64_t{1} << count_) - 1;
  for (size_t i = 0; i < count_; ++i) {
    if (keys_[i].empty()) {
      all_ &= ~(uint64_t{1} << i);
      continue;
    }
    byFirst_[static_cast<uint8_t>(keys_[i][0])] |= uint64_t{1} << i;
  }
}

size_t JsonKeySet::ValueAfter(std::string_view text, size_t keyEnd) {
  return ValueAfterKey(text, keyEnd);
}

void JsonKeySet::Match(std::string_view text, size_t q, uint64_t candidates, size_t* values,
                       uint64_t& missing) const {
  for (; candidates != 0; candidates &= candidates - 1) {
    const auto i = static_cast<size_t>(std::countr_zero(candidates));
    const std::string_view key = keys_[i];
    const size_t end = q + 1 + key.size();
    if (end >= text.size() || text[end] != '"') continue;
    // Keys are a few letters: compared in place, without a library call.
    size_t k = 1;  // the first letter matched already
    while (k < key.size() && text[q + 1 + k] == key[k]) ++k;
    if (k < key.size()) continue;
    values[i] = ValueAfter(text, end + 1);
    missing &= ~(uint64_t{1} << i);
  }
}

size_t JsonScanObject(std::string_view text, size_t open, const JsonKeySet& keys, size_t* values) {
  for (size_t i = 0; i < keys.Count(); ++i) values[i] = std::string_view::npos;
  uint64_t missing = keys.All();
  int depth = 0;
  const size_t n = text.size();
  for (size_t i = open; i < n; ++i) {
    const char c = text[i];
    if (c == '"') {
      // Every quote byte may start a quoted key: opening, closing and escaped ones alike.
      keys.MatchAt(text, i, values, missing);
      // Through the string to its closing quote; an escaped quote may start a key too.
      for (i = FindQuoteOrEscape(text, i + 1); i < n && text[i] == '\\';
           i = FindQuoteOrEscape(text, i + 2)) {
        if (i + 1 < n && text[i + 1] == '"') keys.MatchAt(text, i + 1, values, missing);
      }
      if (i >= n) break;
      keys.MatchAt(text, i, values, missing);
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      // Keys are looked for inside the object only.
      for (size_t k = 0; k < keys.Count(); ++k) {
        if (values[k] != std::string_view::npos && values[k] > i)
          values[k] = std::string_view::npos;
      }
      return i;
    }
  }
  return std::string_view::npos;
}

namespace {

// The value position of the first quoted occurrence of key in the object, or npos.
size_t FieldValue(std::string_view object, std::string_view key) {
  size_t value = std::string_view::npos;
  const JsonKeySet keys(&key, 1);
  uint64_t missing = keys.All();
  for (size_t q = object.find('"'); q != std::string_view::npos && missing;
       q = object.find('"', q + 1))
    keys.MatchAt(object, q, &value, missing);
  return value;
}

}  // namespace

bool JsonStringField(std::string_view object, std::string_view key, std::string& out) {
  size_t p = FieldValue(object, key);
  return p != std::string_view::npos && JsonReadString(object, p, out);
}

bool JsonStringArrayField(std::string_view object, std::string_view key,
                          std::vector<std::string>& out) {
  out.clear();
  std::vector<JsonRawString> raw;
  if (!JsonRawStringArrayAt(object, FieldValue(object, key), raw)) return false;
  std::string scratch;
  for (const auto& s : raw) out.emplace_back(JsonStringText(object, s, scratch));
  return true;
}
