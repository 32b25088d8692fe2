#include "services/LyricsJson.h"

#include <cerrno>
#include <cstdlib>

#include "lib/text/Utf.h"

namespace {

constexpr std::string_view kNull = "null";
constexpr int32_t kReplacementCharacter = 0xFFFD;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Position after the ':' that follows the first quoted key, white space skipped; npos when none.
size_t ValueStart(std::string_view json, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted += '"';
  quoted += key;
  quoted += '"';
  const size_t at = json.find(quoted);
  if (at == std::string_view::npos) return at;
  size_t pos = json.find(':', at + quoted.size());
  if (pos == std::string_view::npos) return pos;
  ++pos;
  while (pos < json.size() && IsJsonSpace(json[pos])) ++pos;
  return pos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at pos; -1 when there are not four.
int32_t Hex4(std::string_view s, size_t pos) {
  if (pos + 4 > s.size()) return -1;
  int32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int d = HexValue(s[pos + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

bool LyricsJsonRawString(std::string_view json, std::string_view key, std::string& raw) {
  raw.clear();
  size_t pos = ValueStart(json, key);
  if (pos == std::string_view::npos || pos >= json.size()) return false;
  if (json.substr(pos, kNull.size()) == kNull) {
    raw = kNull;
    return true;
  }
  if (json[pos] != '"') return false;
  ++pos;
  const size_t start = pos;
  while (pos < json.size() && json[pos] != '"') pos += json[pos] == '\\' ? 2 : 1;
  raw.assign(json.substr(start, std::min(pos, json.size()) - start));
  return true;
}

bool LyricsJsonId(std::string_view json, int64_t& id) {
  size_t pos = ValueStart(json, "id");
  if (pos == std::string_view::npos || pos >= json.size()) return false;
  if (json[pos] == '"') ++pos;
  if (pos >= json.size() || !((json[pos] >= '0' && json[pos] <= '9') || json[pos] == '-')) {
    return false;
  }
  const std::string digits(json.substr(pos, 32));  // strtoll needs a terminated text
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(digits.c_str(), &end, 10);
  if (end == digits.c_str()) return false;
  id = v;
  return true;
}

bool LyricsJsonObjectAt(std::string_view json, size_t start, std::string& object, size_t* next) {
  object.clear();
  const size_t open = json.find('{', start);
  if (open == std::string_view::npos) return false;
  int depth = 0;
  for (size_t i = open; i < json.size(); ++i) {
    if (json[i] == '{') {
      ++depth;
    } else if (json[i] == '}' && --depth == 0) {
      object.assign(json.substr(open, i - open + 1));
      if (next) *next = i + 1;
      return true;
    }
  }
  return false;
}

std::string LyricsJsonUnescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\\' || i + 1 >= raw.size()) {
      out += c;
      continue;
    }
    const char e = raw[++i];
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
        int32_t cp = Hex4(raw, i + 1);
        if (cp < 0) {
          out += 'u';
          break;
        }
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < raw.size() && raw[i + 1] == '\\' &&
            raw[i + 2] == 'u') {
          const int32_t low = Hex4(raw, i + 3);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + (cp - 0xD800) * 1024 + (low - 0xDC00);
            i += 6;
          }
        }
        // A lone surrogate has no UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacementCharacter;
        AppendUtf8CodePoint(out, static_cast<char32_t>(cp));
        break;
      }
      default:  // '"', '/', '\\' and any other byte stand for themselves
        out += e;
        break;
    }
  }
  return out;
}
