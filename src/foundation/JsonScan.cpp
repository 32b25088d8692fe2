#include "foundation/JsonScan.h"

#include <climits>

#include "foundation/JsonEscape.h"
#include "foundation/SessionJson.h"

namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Position just after the first occurrence of "key" (with its quotes), or npos.
size_t FindKeyEnd(std::string_view text, const char* key) {
  return key ? SessionJson::FindKeyEnd(text, key) : std::string_view::npos;
}

// Position of the value after "key" and ':' with blanks skipped, or npos.
size_t FindScalarValue(std::string_view text, const char* key) {
  size_t p = FindKeyEnd(text, key);
  if (p == std::string_view::npos) return p;
  p = text.find(':', p);
  if (p == std::string_view::npos) return p;
  ++p;
  while (p < text.size() && IsJsonSpace(text[p])) ++p;
  return p < text.size() ? p : std::string_view::npos;
}

// Position just after the '[' that follows "key", or npos when none or nothing after it.
size_t FindArrayStart(std::string_view text, const char* key) {
  size_t p = FindKeyEnd(text, key);
  if (p == std::string_view::npos) return p;
  p = text.find('[', p);
  if (p == std::string_view::npos || p + 1 >= text.size()) return std::string_view::npos;
  return p + 1;
}

}  // namespace

std::string JsonEscapeBasic(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendJsonEscaped(out, text, JsonControlEscape::Copy);
  return out;
}

bool JsonFindBool(std::string_view text, const char* key, bool& out) {
  const size_t p = FindScalarValue(text, key);
  if (p == std::string_view::npos) return false;
  const std::string_view v = text.substr(p);
  if (v.substr(0, 4) == "true") {
    out = true;
    return true;
  }
  if (v.substr(0, 5) == "false") {
    out = false;
    return true;
  }
  return false;
}

bool JsonFindInt(std::string_view text, const char* key, int32_t& out) {
  size_t p = FindScalarValue(text, key);
  if (p == std::string_view::npos) return false;
  bool negative = false;
  if (text[p] == '+' || text[p] == '-') {
    negative = text[p] == '-';
    ++p;
  }
  int64_t value = 0;
  bool any = false;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    any = true;
    if (value <= static_cast<int64_t>(INT32_MAX) + 1) value = value * 10 + (text[p] - '0');
    ++p;
  }
  if (!any) return false;
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  out = static_cast<int32_t>(value);
  return true;
}

bool JsonFindString(std::string_view text, const char* key, std::string& out) {
  size_t p = FindScalarValue(text, key);
  if (p == std::string_view::npos || text[p] != '"') return false;
  std::string value;
  for (++p; p < text.size(); ++p) {
    const char c = text[p];
    if (c == '"') {
      out = std::move(value);
      return true;
    }
    if (c == '\\') {
      if (p + 1 >= text.size()) return false;
      p = AppendJsonUnescaped(value, text, p) - 1;
    } else {
      value += c;
    }
  }
  return false;
}

bool JsonFindStringArray(std::string_view text, const char* key, std::vector<std::string>& out) {
  if (!key) {
    out.clear();
    return false;
  }
  return SessionJson::FindStringArray(text, key, out);
}

bool JsonFindObjectArray(std::string_view text, const char* key, std::vector<std::string>& out) {
  out.clear();
  size_t p = FindArrayStart(text, key);
  if (p == std::string_view::npos) return false;
  for (;;) {
    while (p < text.size() && (IsJsonSpace(text[p]) || text[p] == ',')) ++p;
    if (p >= text.size()) return false;
    if (text[p] == ']') return true;
    if (text[p] != '{') return false;
    size_t open = 0;
    size_t close = 0;
    if (!SessionJson::FindObjectSpan(text, p, open, close)) return false;
    out.emplace_back(text.substr(open, close - open + 1));
    p = close + 1;
  }
}
