/*
 * Reads JSON text in three ways that share no state. The JsonFind functions search for a quoted
 * key and read the value behind it, without checking the rest of the text. JsonIsWellFormedObject
 * runs a strict check over the whole text and extracts nothing. JsonMembers walks the top level of
 * an object once and records where each member lies, for lookups by key afterwards.
 */
#include "foundation/JsonScan.h"

#include <cctype>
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
  // JsonFindInt and JsonFindString index the returned position unchecked, so the end of the text
  // has to come back as npos.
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

std::string_view JsonSkipByteOrderMark(std::string_view text) {
  if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
  return text;
}

std::string JsonEscapeBasic(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendJsonEscaped(out, text, JsonControlEscape::Unicode);
  return out;
}

// out changes only when true is returned, so a caller can preset a default. Only the start of the
// value is compared, and a quoted "true" does not count.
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

// Reads an optional sign and the digits up to the first other character, so 3.7 gives 3. Values
// out of range are clamped to the limits of int32_t; with no digit the result is false and out
// stays as it was.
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
    // Stops adding digits once the value is beyond the range, which keeps int64_t from overflowing
    // on long numbers. For -99999999999 it stops at 9999999999, and the clamp below gives
    // INT32_MIN. The + 1 lets 2147483648 through for the negative limit.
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
  // Collected apart from out, so a string that never closes leaves out untouched.
  std::string value;
  for (++p; p < text.size(); ++p) {
    const char c = text[p];
    if (c == '"') {
      out = std::move(value);
      return true;
    }
    if (c == '\\') {
      if (p + 1 >= text.size()) return false;
      // The decoder returns the index after the escape, and the loop adds one itself. An escape \n
      // at 5 returns 7, p becomes 6 and the loop goes on at 7.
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

// Unlike the scalar finders it empties out at once, and on false out may hold the objects read
// before the fault. An empty array gives true with nothing in out. Blanks and commas are skipped
// alike, so the number of commas between objects does not matter.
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
    // open and close are both part of the object, hence the + 1: each text keeps its braces.
    out.emplace_back(text.substr(open, close - open + 1));
    p = close + 1;
  }
}

namespace {

// Bounds the recursion of JsonChecker::Value, so deeply nested text is refused before it can
// exhaust the stack. The outermost object is depth 0.
constexpr int kMaxJsonDepth = 256;

// A recursive descent check with one cursor that only moves forward. A failure inside a value is
// passed straight up and ends the check, so the cursor need not be restored. The checker holds a
// view, so the text must outlive it.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view text) : t_(text) {}

  bool Object() {
    Space();
    if (!Value(0, true)) return false;
    Space();
    // Anything but blanks after the closing brace makes the text ill-formed.
    return p_ == t_.size();
  }

 private:
  void Space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r'))
      ++p_;
  }
  // Skips blanks even when c is not there, but leaves the other character in place. Value relies
  // on this: after a failed Take(',') it tries the closing bracket at the same spot.
  bool Take(char c) {
    Space();
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    if (t_.substr(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  bool String() {
    if (p_ >= t_.size() || t_[p_] != '"') return false;
    for (++p_; p_ < t_.size(); ++p_) {
      const unsigned char c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        ++p_;
        return true;
      }
      // The comparison is on an unsigned byte, so multi-byte UTF-8 passes and only raw control
      // bytes are refused.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++p_ >= t_.size()) return false;
        const char e = t_[p_];
        // Stricter than AppendJsonUnescaped: u without four hexadecimal digits is an error here.
        if (e == 'u') {
          for (int i = 0; i < 4; ++i) {
            if (++p_ >= t_.size() || !std::isxdigit(static_cast<unsigned char>(t_[p_])))
              return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
    }
    return false;
  }
  // The whole part, the fraction and the exponent each need a digit of their own, so "-0.5e+3"
  // passes while "1." and "2e" fail.
  bool Number() {
    const size_t start = p_;
    if (p_ < t_.size() && t_[p_] == '-') ++p_;
    size_t digits = 0;
    while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) ++p_, ++digits;
    if (digits == 0) return false;
    if (p_ < t_.size() && t_[p_] == '.') {
      ++p_;
      digits = 0;
      while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) ++p_, ++digits;
      if (digits == 0) return false;
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      digits = 0;
      while (p_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[p_]))) ++p_, ++digits;
      if (digits == 0) return false;
    }
    return p_ > start;
  }
  // objectOnly is set for the outermost value alone. A comma before a closing bracket fails,
  // because after each comma another key or value is required.
  bool Value(int depth, bool objectOnly) {
    if (depth > kMaxJsonDepth) return false;
    Space();
    if (p_ >= t_.size()) return false;
    const char c = t_[p_];
    if (objectOnly && c != '{') return false;
    if (c == '{') {
      ++p_;
      if (Take('}')) return true;
      do {
        Space();
        if (!String() || !Take(':') || !Value(depth + 1, false)) return false;
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      ++p_;
      if (Take(']')) return true;
      do {
        if (!Value(depth + 1, false)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') return String();
    if (c == 't') return Word("true");
    if (c == 'f') return Word("false");
    if (c == 'n') return Word("null");
    // Any other character ends up here as well and is refused for want of a digit.
    return Number();
  }

  std::string_view t_;
  // Index of the next unread byte. It never passes t_.size(), which Word needs, since substr
  // throws for a start beyond the end.
  size_t p_ = 0;
};

}  // namespace

bool JsonIsWellFormedObject(std::string_view text) {
  return JsonChecker(JsonSkipByteOrderMark(text)).Object();
}

namespace {

// Position just after the string that opens at p (its closing quote), or npos when it never closes.
size_t StringEnd(std::string_view text, size_t p) {
  for (++p; p < text.size(); ++p) {
    if (text[p] == '\\') {
      // Steps over the escaped byte, so that \" does not close the string.
      ++p;
    } else if (text[p] == '"') {
      return p + 1;
    }
  }
  return std::string_view::npos;
}

// Position of the ',' or closing bracket that ends the value starting at p (nesting and strings
// skipped), or the text's end.
size_t ValueEnd(std::string_view text, size_t p) {
  size_t depth = 0;
  while (p < text.size()) {
    const char c = text[p];
    if (c == '"') {
      p = StringEnd(text, p);
      if (p == std::string_view::npos) return text.size();
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // A closing bracket at depth 0 belongs to the enclosing object and is left for the caller to
      // see.
      if (depth == 0) return p;
      --depth;
    } else if (c == ',' && depth == 0) {
      return p;
    }
    ++p;
  }
  return p;
}

}  // namespace

// Stops at the first thing that does not fit and keeps the members found up to there; text that is
// not an object gives none. In {"a": [1,2], "b":3} the commas inside the brackets are passed over,
// and "a" is recorded with the span "a": [1,2].
JsonMembers::JsonMembers(std::string_view text) {
  text = JsonSkipByteOrderMark(text);
  size_t p = 0;
  const auto space = [&] {
    while (p < text.size() && IsJsonSpace(text[p])) ++p;
  };
  space();
  if (p >= text.size() || text[p] != '{') return;
  ++p;
  for (;;) {
    space();
    if (p >= text.size() || text[p] == '}') return;
    if (text[p] == ',') {
      ++p;
      continue;
    }
    if (text[p] != '"') return;
    const size_t keyStart = p;
    const size_t keyEnd = StringEnd(text, p);
    if (keyEnd == std::string_view::npos) return;
    p = keyEnd;
    space();
    if (p >= text.size() || text[p] != ':') return;
    p = ValueEnd(text, p + 1);
    // The key is stored without its quotes and with its escapes undecoded, so Find has to be given
    // the spelling used in the text. The span runs from the key's opening quote to the end of the
    // value.
    members_.emplace(text.substr(keyStart + 1, keyEnd - keyStart - 2),
                     text.substr(keyStart, p - keyStart));
  }
}

// An empty result means the key is absent, because a recorded span holds at least the quoted key
// and the colon.
std::string_view JsonMembers::Find(std::string_view key) const {
  const auto it = members_.find(key);
  return it == members_.end() ? std::string_view() : it->second;
}
