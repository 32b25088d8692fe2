/*
 * Reads chosen values out of JSON text without building a tree. FindKey locates a value by its
 * quoted name, SkipValue finds where a value ends, and the getters copy out the piece between. Cut
 * pieces are JSON text themselves and can be searched again, which narrows a lookup to one object.
 * Text that breaks off early ends a scan at the end of the text instead of raising an error.
 */
#include "services/ServiceJson.h"

#include <cstring>

namespace ServiceJson {
namespace {

constexpr char kNull[] = "null";
constexpr size_t kNullLength = 4;
constexpr size_t kHexDigits = 4;
constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr uint32_t kSupplementaryBase = 0x10000;
constexpr uint32_t kReplacementCharacter = 0xFFFD;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t SkipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos;
}

// pos is just after an opening quote; returns the position of the closing quote, or the end. A
// quote after an odd run of backslashes is escaped (each backslash escapes the byte after it).
size_t FindClosingQuote(std::string_view text, size_t pos) {
  const char* base = text.data();
  while (pos < text.size()) {
    const void* hit = std::memchr(base + pos, '"', text.size() - pos);
    if (!hit) return text.size();
    const size_t quote = static_cast<size_t>(static_cast<const char*>(hit) - base);
    // Counted back no further than pos, which lies just after the opening quote or the last
    // escaped one. Two backslashes before the quote leave it a real end; one or three make the
    // search go on.
    size_t backslashes = 0;
    while (quote - backslashes > pos && base[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote;
    pos = quote + 1;
  }
  return text.size();
}

// The bytes a nested value's scan stops at: quotes and brackets.
struct StructuralBytes {
  // One flag per byte value, filled at compile time. The index is cast to unsigned char because a
  // plain char above 0x7F may be negative.
  bool is[256] = {};
  constexpr StructuralBytes() {
    for (const char c : {'"', '{', '}', '[', ']'}) is[static_cast<unsigned char>(c)] = true;
  }
};
constexpr StructuralBytes kStructural;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hexadecimal digits after a "\u" at pos (pos at the backslash); false when absent.
bool ReadEscapedUnit(std::string_view text, size_t pos, uint32_t& unit) {
  // All six bytes must lie within the text before any is read. On failure unit may hold a partial
  // value.
  if (pos + 2 + kHexDigits > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return false;
  unit = 0;
  for (size_t i = 0; i < kHexDigits; ++i) {
    const int v = HexValue(text[pos + 2 + i]);
    if (v < 0) return false;
    unit = unit << 4 | static_cast<uint32_t>(v);
  }
  return true;
}

}  // namespace

// A quoted name counts as a key only if a colon follows, with spaces allowed between. In
// {"type":"name","name":"x"} the first "name" is followed by a comma and passed over. pos may
// equal the text size when nothing follows the colon, so callers check it; it is unchanged on
// failure.
bool FindKey(std::string_view text, const char* name, size_t& pos) {
  if (text.empty()) return false;
  std::string needle = "\"";
  needle += name;
  needle += '"';
  size_t start = 0;
  while ((start = text.find(needle, start)) != std::string_view::npos) {
    size_t p = SkipSpace(text, start + needle.size());
    if (p < text.size() && text[p] == ':') {
      pos = SkipSpace(text, p + 1);
      return true;
    }
    ++start;
  }
  return false;
}

// Returns the position just after the value, or the end of the text when a string or bracket is
// never closed.
size_t SkipValue(std::string_view text, size_t pos) {
  pos = SkipSpace(text, pos);
  if (pos >= text.size()) return text.size();
  const char first = text[pos];
  if (first == '"') {
    const size_t close = FindClosingQuote(text, pos + 1);
    return close < text.size() ? close + 1 : text.size();
  }
  // A number, true, false or null runs to the next comma, closing bracket or space. At a closing
  // bracket the length is 0, which GetObjectArray must allow for.
  if (first != '{' && first != '[') {
    while (pos < text.size() && text[pos] != ',' && text[pos] != '}' && text[pos] != ']' &&
           !IsSpace(text[pos])) {
      ++pos;
    }
    return pos;
  }
  // Only brackets of the opening kind are counted; in well-formed JSON the other kind is balanced
  // inside. For {"a":[{"b":"}"}]} the depth goes 1, 2, 1, 0, since the quoted bracket is jumped
  // over as a string.
  const char closing = first == '{' ? '}' : ']';
  int depth = 1;
  ++pos;
  while (pos < text.size()) {
    while (pos < text.size() && !kStructural.is[static_cast<unsigned char>(text[pos])]) ++pos;
    if (pos >= text.size()) break;
    const char c = text[pos];
    if (c == '"') {
      const size_t close = FindClosingQuote(text, pos + 1);
      if (close >= text.size()) return text.size();
      pos = close + 1;
      continue;
    }
    if (c == first) {
      ++depth;
    } else if (c == closing && --depth == 0) {
      return pos + 1;
    }
    ++pos;
  }
  return text.size();
}

// An object that is never closed is returned as the rest of the text. out is cleared first, so
// text must not view it.
bool ObjectAt(std::string_view text, size_t pos, std::string& out) {
  out.clear();
  pos = SkipSpace(text, pos);
  if (pos >= text.size() || text[pos] != '{') return false;
  const size_t end = SkipValue(text, pos);
  if (end > pos && end <= text.size()) out.assign(text.substr(pos, end - pos));
  return !out.empty();
}

// True with an empty out means the value is an empty string; a missing key, null or any other type
// gives false. An unclosed string yields the rest of the text.
bool GetString(std::string_view text, const char* name, std::string& out) {
  out.clear();
  size_t pos = 0;
  if (!FindKey(text, name, pos) || pos >= text.size()) return false;
  if (text.compare(pos, kNullLength, kNull) == 0 || text[pos] != '"') return false;
  if (pos + 1 >= text.size()) return false;
  const size_t close = FindClosingQuote(text, pos + 1);
  out = Unescape(text.substr(pos + 1, close - pos - 1));
  return true;
}

// Collects only the objects of the array; scalars and nested arrays are skipped whole. An empty
// array gives false, like a missing one. text must not view a string in out, since those are
// overwritten during the scan.
bool GetObjectArray(std::string_view text, const char* name, std::vector<std::string>& out) {
  // The strings already in out are refilled in place, so a reused list allocates nothing new.
  size_t count = 0;
  size_t pos = 0;
  if (FindKey(text, name, pos) && pos < text.size() && text[pos] == '[') {
    ++pos;
    while (true) {
      pos = SkipSpace(text, pos);
      if (pos >= text.size() || text[pos] == ']') break;
      if (text[pos] == ',') {
        ++pos;
        continue;
      }
      const size_t next = SkipValue(text, pos);
      if (text[pos] == '{') {
        // The object runs to the end of its value (as ObjectAt cuts it).
        if (next <= pos) break;
        if (count < out.size()) {
          out[count].assign(text.substr(pos, next - pos));
        } else {
          out.emplace_back(text.substr(pos, next - pos));
        }
        ++count;
      }
      // A stray closing byte is a scalar of no length; step over it so the walk always advances.
      pos = next > pos ? next : pos + 1;
    }
  }
  // Drops leftovers of an earlier use: five old strings and two objects found leave two. When the
  // key is missing, this empties the list.
  out.resize(count);
  return count > 0;
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A lone backslash at the very end is kept as it is.
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      ++i;
      continue;
    }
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
      case 'u': {
        uint32_t unit = 0;
        if (!ReadEscapedUnit(text, i, unit)) {
          out += 'u';
          break;
        }
        // Moves past the first escape now, so the next read looks for the second half of a pair.
        i += 2 + kHexDigits;
        uint32_t codePoint = unit;
        if (unit >= kHighSurrogateFirst && unit <= kHighSurrogateLast) {
          uint32_t low = 0;
          if (ReadEscapedUnit(text, i, low) && low >= kLowSurrogateFirst &&
              low <= kLowSurrogateLast) {
            codePoint = kSupplementaryBase + ((unit - kHighSurrogateFirst) << 10) +
                        (low - kLowSurrogateFirst);
            i += 2 + kHexDigits;
          } else {
            codePoint = kReplacementCharacter;
          }
        } else if (unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast) {
          codePoint = kReplacementCharacter;
        }
        AppendUtf8(out, codePoint);
        // Skips the shared step of two below, because i already stands after the escape.
        continue;
      }
      default:
        out += e;
        break;
    }
    i += 2;
  }
  return out;
}

// Picks one to four bytes by the size of c: 0x20AC becomes E2 82 AC, and 0x1F600 becomes F0 9F 98
// 80. Surrogate values are not tested here; Unescape replaces unpaired ones before calling.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c <= 0xFFFF) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace ServiceJson
