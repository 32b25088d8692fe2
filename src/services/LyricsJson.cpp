/*
 * Picks single values out of a JSON reply by text search, without building a tree. ValueStart
 * finds a quoted key and steps to its value, which the string and id readers then interpret; the
 * object reader cuts out one object, so that a search can be limited to it. String values stay raw
 * until they are unescaped in a separate step.
 */
#include "services/LyricsJson.h"

#include <cerrno>
#include <cstdlib>

#include "lib/text/Utf.h"
#include "services/ServiceJson.h"

namespace {

constexpr std::string_view kNull = "null";

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Position after the ':' that follows the first quoted key, white space skipped; npos when none.
size_t ValueStart(std::string_view json, std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted += '"';
  quoted += key;
  quoted += '"';
  // The quotes are part of the search, so "id" does not match within "songid".
  const size_t at = json.find(quoted);
  if (at == std::string_view::npos) return at;
  size_t pos = json.find(':', at + quoted.size());
  if (pos == std::string_view::npos) return pos;
  ++pos;
  while (pos < json.size() && IsJsonSpace(json[pos])) ++pos;
  return pos;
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
  // An escape is skipped as two bytes, so an escaped quote does not end the value. A backslash as
  // the last byte moves pos past the end, hence the min below; an unterminated string yields the
  // rest of the text.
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
  // For {"a":{"b":1}} depth runs 1, 2, 1, 0 and the last brace ends the object. Unbalanced text
  // returns false and leaves next untouched.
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

// The services' one unescaping rule (surrogate pairs combined, a lone one as U+FFFD).
std::string LyricsJsonUnescape(std::string_view raw) { return ServiceJson::Unescape(raw); }
