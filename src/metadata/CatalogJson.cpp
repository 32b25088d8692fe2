#include "metadata/CatalogJson.h"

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

// Position just after the ':' that follows the first occurrence of the quoted key (blanks after
// it skipped), or npos.
size_t FindFieldValue(std::string_view object, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted += '"';
  quoted += key;
  quoted += '"';
  const size_t at = object.find(quoted);
  if (at == std::string_view::npos) return at;
  size_t p = SkipSpace(object, at + quoted.size());
  if (p >= object.size() || object[p] != ':') return std::string_view::npos;
  return SkipSpace(object, p + 1);
}

}  // namespace

bool JsonReadString(std::string_view text, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= text.size() || text[pos] != '"') return false;
  size_t p = pos + 1;
  while (p < text.size()) {
    const char c = text[p];
    if (c == '"') {
      pos = p + 1;
      return true;
    }
    if (c != '\\') {
      out += c;
      ++p;
      continue;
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

bool JsonStringField(std::string_view object, std::string_view key, std::string& out) {
  size_t p = FindFieldValue(object, key);
  if (p == std::string_view::npos) return false;
  return JsonReadString(object, p, out);
}

bool JsonStringArrayField(std::string_view object, std::string_view key,
                          std::vector<std::string>& out) {
  out.clear();
  size_t p = FindFieldValue(object, key);
  if (p == std::string_view::npos || p >= object.size() || object[p] != '[') return false;
  p = SkipSpace(object, p + 1);
  if (p < object.size() && object[p] == ']') return true;
  std::string value;
  while (p < object.size()) {
    if (!JsonReadString(object, p, value)) break;
    out.push_back(std::move(value));
    p = SkipSpace(object, p);
    if (p >= object.size()) break;
    if (object[p] == ']') return true;
    if (object[p] != ',') break;
    p = SkipSpace(object, p + 1);
  }
  out.clear();
  return false;
}
