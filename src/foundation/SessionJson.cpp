/*
 * Reads single values out of session.json text without building a tree, and writes the small
 * pieces that go back into it. The finders rest on one chain: FindKeyEnd locates the quoted key,
 * FindValue steps over the colon, and a parser or string reader takes the value from there; arrays
 * start from the key and look for their brackets instead. No state is kept between calls, so each
 * lookup scans the text again from its start. ReadLibraryFilter cuts its object out with
 * FindObjectSpan before it looks up the lists, so that equal keys elsewhere in the file do not
 * count.
 */
#include "foundation/SessionJson.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

#include "foundation/JsonEscape.h"
#include "foundation/JsonEscapeUtf8.h"
#include "foundation/LibraryFilter.h"

namespace SessionJson {

namespace {

constexpr size_t kMinFilterText = 18;  // shorter texts cannot hold the filter object

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// Commas count as blanks, so separators are not checked: "[1,,2]" and "[1 2]" both give 1 and 2.
bool IsListSkip(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

// Reads one array element (after its opening quote) up to its closing quote or the array's end.
size_t ReadArrayElement(std::string_view text, size_t i, size_t end, std::string& out) {
  while (i < end) {
    const char c = text[i];
    if (c == '"') return i + 1;
    if (c == '\\' && i + 1 < end) {
      // The view is cut at end but keeps its start, so an escape cannot read past the array and i
      // stays a position in text.
      i = AppendJsonUnescaped(out, text.substr(0, end), i);
      continue;
    }
    out += c;
    ++i;
  }
  return end;
}

// parse returns how many characters it used, 0 for no number. One bad element voids the whole
// list: "[1, 2, x]" returns false with out empty, while "[]" returns true with out empty.
template <typename T, typename Parse>
bool FindNumberArray(std::string_view text, std::string_view key, std::vector<T>& out,
                     Parse parse) {
  out.clear();
  const size_t keyEnd = FindKeyEnd(text, key);
  if (keyEnd == std::string_view::npos) return false;
  const size_t open = text.find('[', keyEnd);
  if (open == std::string_view::npos) return false;
  const size_t close = text.find(']', open);
  if (close == std::string_view::npos) return false;
  size_t i = open + 1;
  for (;;) {
    while (i < close && IsListSkip(text[i])) ++i;
    if (i >= close) return true;
    T value{};
    const size_t used = parse(text.substr(i, close - i), value);
    if (used == 0) {
      out.clear();
      return false;
    }
    out.push_back(value);
    i += used;
  }
}

}  // namespace

// The quotes are part of the search, so "count" does not match inside "playcount". The key is not
// escaped and must be given as the text spells it. For {"count":5} the match is at 1, the pattern
// is 7 long, and the result is 8, the colon.
size_t FindKeyEnd(std::string_view text, std::string_view key) {
  std::string pattern;
  pattern.reserve(key.size() + 2);
  pattern += '"';
  pattern += key;
  pattern += '"';
  // Keys late in a file sit behind long path lists full of quotes; a skipping search stays fast.
  const auto it = std::search(text.begin(), text.end(),
                              std::boyer_moore_horspool_searcher(pattern.begin(), pattern.end()));
  if (it == text.end()) return std::string_view::npos;
  return static_cast<size_t>(it - text.begin()) + pattern.size();
}

size_t FindValue(std::string_view text, std::string_view key) {
  const size_t end = FindKeyEnd(text, key);
  if (end == std::string_view::npos) return end;
  const size_t colon = text.find(':', end);
  return colon == std::string_view::npos ? colon : colon + 1;
}

size_t ParseLong(std::string_view text, int64_t& value) {
  value = 0;
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits = i;
  uint64_t magnitude = 0;
  bool overflow = false;
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    if (magnitude > kLimit) overflow = true, magnitude = kLimit + 1;
  }
  // Blanks or a sign without a digit after them are no number, and none of them are reported as
  // used.
  if (i == digits) return 0;
  if (overflow) {
    value = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  } else {
    // magnitude is at most kLimit here, so neither the cast nor the negation can overflow. The
    // lowest int64_t has a magnitude one higher and gets its value from the branch above.
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  }
  return i;
}

// std::from_chars skips no white space and takes no '+', so both are handled here first. For "
// -2.5," the number begins at 2, parsing stops at 5, and 5 is returned: the blank and the sign
// count as used.
size_t ParseDouble(std::string_view text, double& value) {
  value = 0;
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // from_chars would accept a '-' of its own, so without this check "--5" would read as 5.
  if (i >= text.size() || text[i] == '+' || text[i] == '-') return 0;
  const char* begin = text.data() + i;
  double parsed = 0;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), parsed);
  if (end == begin) return 0;
  // from_chars leaves parsed unset in this case but still reports the number's end, so its text
  // decides: 1e-400 becomes 0, 1e400 infinity.
  if (ec == std::errc::result_out_of_range) {
    // As strtod: a negative exponent underflows to zero, anything else overflows to infinity.
    const std::string_view number(begin, static_cast<size_t>(end - begin));
    const size_t e = number.find_first_of("eE");
    const bool underflow =
        e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    parsed = underflow ? 0.0 : std::numeric_limits<double>::infinity();
  }
  value = negative ? -parsed : parsed;
  return static_cast<size_t>(end - text.data());
}

// True means that the key and its colon were found, not that a number followed: "index": "abc"
// sets out to 0. When the key is missing, out keeps the caller's default.
bool FindInt(std::string_view text, std::string_view key, int32_t& out) {
  const size_t v = FindValue(text, key);
  if (v == std::string_view::npos) return false;
  int64_t n = 0;
  ParseLong(text.substr(v), n);
  // atoi of an out-of-range value keeps the low 32 bits on this platform; saturate instead.
  if (n > std::numeric_limits<int32_t>::max()) n = std::numeric_limits<int32_t>::max();
  if (n < std::numeric_limits<int32_t>::min()) n = std::numeric_limits<int32_t>::min();
  out = static_cast<int32_t>(n);
  return true;
}

bool FindDouble(std::string_view text, std::string_view key, double& out) {
  const size_t v = FindValue(text, key);
  if (v == std::string_view::npos) return false;
  ParseDouble(text.substr(v), out);
  return true;
}

bool FindFloat(std::string_view text, std::string_view key, float& out) {
  double value = 0;
  if (!FindDouble(text, key, value)) return false;
  out = static_cast<float>(value);
  return true;
}

// Only the bare words count; for 1, "true" in quotes or a missing key the result is false and out
// keeps its value.
bool FindBool(std::string_view text, std::string_view key, bool& out) {
  size_t v = FindValue(text, key);
  if (v == std::string_view::npos) return false;
  while (v < text.size() && (text[v] == ' ' || text[v] == '\t')) ++v;
  const std::string_view rest = text.substr(v);
  if (rest.starts_with("true")) {
    out = true;
    return true;
  }
  if (rest.starts_with("false")) {
    out = false;
    return true;
  }
  return false;
}

// out is emptied first, so a missing key does not leave the caller's old value, unlike the number
// finders.
bool FindString(std::string_view text, std::string_view key, std::string& out) {
  out.clear();
  size_t i = FindValue(text, key);
  if (i == std::string_view::npos) return false;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || text[i] != '"') return false;
  ++i;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') return true;
    if (c == '\\' && i + 1 < text.size()) {
      i = AppendJsonUnescaped(out, text, i);
      continue;
    }
    out += c;
    ++i;
  }
  // The text ended before the closing quote; out still holds what was read up to there.
  return false;
}

bool FindStringArray(std::string_view text, std::string_view key, std::vector<std::string>& out) {
  out.clear();
  const size_t keyEnd = FindKeyEnd(text, key);
  if (keyEnd == std::string_view::npos) return false;
  const size_t open = text.find('[', keyEnd);
  if (open == std::string_view::npos) return false;
  // The bracket is looked for outside strings, so a path such as "a[1].mp3" does not end the list
  // early.
  const size_t close = FindOutsideStrings(text, ']', open + 1);
  if (close == std::string_view::npos) return false;
  size_t i = open + 1;
  for (;;) {
    while (i < close && IsListSkip(text[i])) ++i;
    if (i >= close) return true;
    // Elements read before this one stay in out, unlike in the number arrays: ["a", 3] returns
    // false with "a" kept.
    if (text[i] != '"') return false;
    std::string element;
    i = ReadArrayElement(text, i + 1, close, element);
    out.push_back(std::move(element));
  }
}

bool FindIntArray(std::string_view text, std::string_view key, std::vector<int32_t>& out) {
  return FindNumberArray<int32_t>(text, key, out, [](std::string_view s, int32_t& v) {
    int64_t n = 0;
    const size_t used = ParseLong(s, n);
    if (n > std::numeric_limits<int32_t>::max()) n = std::numeric_limits<int32_t>::max();
    if (n < std::numeric_limits<int32_t>::min()) n = std::numeric_limits<int32_t>::min();
    v = static_cast<int32_t>(n);
    return used;
  });
}

bool FindFloatArray(std::string_view text, std::string_view key, std::vector<float>& out) {
  return FindNumberArray<float>(text, key, out, [](std::string_view s, float& v) {
    double d = 0;
    const size_t used = ParseDouble(s, d);
    v = static_cast<float>(d);
    return used;
  });
}

size_t SkipQuoted(std::string_view text, size_t open) {
  size_t i = open + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
      continue;
    }
    if (text[i] == '"') return i + 1;
    ++i;
  }
  return std::string_view::npos;
}

// pos must lie outside a string, otherwise its closing quote would be taken for an opening one.
size_t FindOutsideStrings(std::string_view text, char c, size_t pos) {
  while (pos < text.size()) {
    const char ch = text[pos];
    if (ch == c) return pos;
    if (ch == '"') {
      pos = SkipQuoted(text, pos);
      if (pos == std::string_view::npos) return pos;
      continue;
    }
    ++pos;
  }
  return std::string_view::npos;
}

bool FindObjectSpan(std::string_view text, size_t start, size_t& open, size_t& close) {
  // Also catches npos passed on from a failed search.
  if (start >= text.size()) return false;
  const size_t first = text.find('{', start);
  if (first == std::string_view::npos) return false;
  int depth = 0;
  size_t i = first;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = SkipQuoted(text, i);
      if (i == std::string_view::npos) return false;
      continue;
    }
    if (c == '{') ++depth;
    // depth is lowered only on '}', and the scan starts on a '{', so it reaches 0 at the matching
    // brace. In {"a":{}} it goes 1, 2, 1, 0 and close is 7. open and close are set only on
    // success.
    if (c == '}' && --depth == 0) {
      open = first;
      close = i;
      return true;
    }
    ++i;
  }
  return false;
}

std::string DecodeString(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      i = AppendJsonUnescaped(out, raw, i);
      continue;
    }
    out += raw[i++];
  }
  return out;
}

void WriteStringList(std::string& out, bool& first, std::string_view name,
                     const std::vector<std::string>& values) {
  // An empty list writes nothing and leaves first alone, so the next list gets no stray comma.
  // ReadLibraryFilter reads the absent key back as an empty list.
  if (values.empty()) return;
  if (!first) out += ',';
  first = false;
  out += "\n    \"";
  AppendJsonEscapedUtf8(out, name);
  out += "\": [";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    AppendJsonEscapedUtf8(out, values[i]);
    out += '"';
  }
  out += ']';
}

void ReadLibraryFilter(std::string_view text, LibraryFilter& filter) {
  filter = LibraryFilter{};
  // The quoted key alone takes 19 characters.
  if (text.size() <= kMinFilterText) return;
  const size_t keyEnd = FindKeyEnd(text, "libraryPlayFilter");
  if (keyEnd == std::string_view::npos) return;
  size_t open = 0;
  size_t close = 0;
  if (!FindObjectSpan(text, keyEnd, open, close)) return;
  // close is the position of the '}' itself, hence the + 1 to include it.
  const std::string_view object = text.substr(open, close - open + 1);
  // The results are not checked: a list whose key is absent simply stays empty.
  FindStringArray(object, "gender", filter.gender);
  FindStringArray(object, "kind", filter.kind);
  FindStringArray(object, "genre", filter.genre);
  FindStringArray(object, "decade", filter.decade);
  FindStringArray(object, "rating", filter.rating);
  FindStringArray(object, "fileType", filter.fileType);
  FindStringArray(object, "bitrate", filter.bitrate);
}

// Digits past the sixth are lost: 1234567 is written as 1.23457e+06 and reads back as 1234570. The
// names for NaN and infinity are ones ParseDouble can read; the sign of a NaN is dropped.
void AppendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    fmt::format_to(std::back_inserter(out), "{:.6g}", value);
  }
}

}  // namespace SessionJson
