/*
 * Turns the text of style values into numbers, lists, names and addresses. The functions build on
 * one another: boxes and integer lists are cut into words for ParseCssInt, and ParseFontFamily
 * leaves the address to ParseCssUrl and the name to StripCssQuotes. They share no state, and
 * results are copied out of the caller's text. On failure ParseCssInt and ParseCssBox leave their
 * outputs alone, whereas ParseCssIntList empties its list.
 */
#include "skin/CssValues.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "foundation/AsciiText.h"
#include "lib/text/Utf.h"

namespace {

constexpr std::string_view kUrlOpen = "url(";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Characters of an integer-list word after its sign: digits, '.', and the letters of "px".
bool IsIntListWordChar(char c) {
  return IsDigit(c) || c == '.' || c == 'p' || c == 'P' || c == 'x' || c == 'X';
}

bool IsIntListSeparator(char c) { return IsAsciiSpace(c) || c == ','; }

// The words are views into text, which must outlive them.
std::vector<std::string_view> SplitAtSpace(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsAsciiSpace(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !IsAsciiSpace(text[pos])) ++pos;
    if (pos > start) words.push_back(text.substr(start, pos - start));
  }
  return words;
}

}  // namespace

std::string TrimCssText(std::string_view text) { return std::string(TrimAsciiSpace(text)); }

std::string StripCssComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find("/*", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    const size_t close = text.find("*/", open + 2);
    // An unclosed comment swallows the rest of the text.
    if (close == std::string_view::npos) break;
    pos = close + 2;
  }
  return out;
}

// Reads the leading integer and ignores what follows: "12px" gives 12, "1.9" gives 1, ".5" fails.
bool ParseCssInt(std::string_view text, int32_t* out) {
  text = TrimAsciiSpace(text);
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos >= text.size() || !IsDigit(text[pos])) return false;
  // One above the largest int32_t, so that its negation is exactly the smallest. Capping at every
  // digit keeps the 64-bit value from overflowing, however long the number is.
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  int64_t value = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
    value = std::min<int64_t>(value * 10 + (text[pos] - '0'), kLimit);
  }
  if (negative) value = -value;
  *out = static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
  return true;
}

// Missing sides are copied from their opposites: "4 8" gives top and bottom 4, right and left 8;
// "1 2 3" gives left 2. The outputs are written after all words have parsed.
bool ParseCssBox(std::string_view text, int32_t* top, int32_t* right, int32_t* bottom,
                 int32_t* left) {
  const std::vector<std::string_view> words = SplitAtSpace(text);
  if (words.empty() || words.size() > 4) return false;
  int32_t v[4] = {};
  for (size_t i = 0; i < words.size(); ++i) {
    if (!ParseCssInt(words[i], &v[i])) return false;
  }
  switch (words.size()) {
    case 1:
      v[1] = v[2] = v[3] = v[0];
      break;
    case 2:
      v[2] = v[0];
      v[3] = v[1];
      break;
    case 3:
      v[3] = v[1];
      break;
    default:
      break;
  }
  *top = v[0];
  *right = v[1];
  *bottom = v[2];
  *left = v[3];
  return true;
}

// "3px, -5" gives 3 and -5; an empty text succeeds with an empty list.
bool ParseCssIntList(std::string_view text, std::vector<int32_t>* out) {
  out->clear();
  size_t pos = 0;
  while (true) {
    while (pos < text.size() && IsIntListSeparator(text[pos])) ++pos;
    if (pos >= text.size()) return true;
    const size_t start = pos;
    // A sign is accepted at the start of a word and ends the one before, so "3-5" reads as 3 and
    // -5.
    if (text[pos] == '+' || text[pos] == '-') ++pos;
    while (pos < text.size() && IsIntListWordChar(text[pos])) ++pos;
    int32_t value = 0;
    // A foreign character, like the e in "2em", leaves an empty word that fails here; this also
    // ends the loop, since pos would not move on.
    if (!ParseCssInt(text.substr(start, pos - start), &value)) {
      out->clear();
      return false;
    }
    out->push_back(value);
  }
}

std::string ParseCssUrl(std::string_view text) {
  text = TrimAsciiSpace(text);
  if (text.size() < kUrlOpen.size() ||
      !EqualsNoCaseAscii(text.substr(0, kUrlOpen.size()), kUrlOpen))
    return std::string();
  size_t pos = kUrlOpen.size();
  while (pos < text.size() && IsAsciiSpace(text[pos])) ++pos;
  size_t end = std::string_view::npos;
  // A quoted address runs to the same quote, so url("a(1).png") keeps its inner bracket.
  if (pos < text.size() && IsQuote(text[pos])) {
    const char quote = text[pos++];
    end = text.find(quote, pos);
  } else {
    end = text.find(')', pos);
  }
  if (end == std::string_view::npos) end = text.size();
  return TrimCssText(text.substr(pos, end - pos));
}

std::string StripCssQuotes(std::string_view text) {
  text = TrimAsciiSpace(text);
  // Needs two characters, or a lone quote would count as both ends.
  if (text.size() >= 2 && IsQuote(text.front()) && text.back() == text.front()) {
    text = TrimAsciiSpace(text.substr(1, text.size() - 2));
  }
  return std::string(text);
}

std::u16string ParseFontFamily(std::string_view text, std::string* url) {
  if (url) url->clear();
  text = TrimAsciiSpace(text);
  std::string_view family = text;
  // Lowering ASCII keeps the byte positions, so the offset found in the copy is valid in the
  // original.
  const size_t urlAt = ToLowerAscii(text).find(kUrlOpen);
  if (urlAt != std::string::npos) {
    if (url) *url = ParseCssUrl(text.substr(urlAt));
    family = text.substr(0, urlAt);
    while (!family.empty() && (family.back() == ',' || IsAsciiSpace(family.back()))) {
      family.remove_suffix(1);
    }
    family = TrimAsciiSpace(family);
  }
  // Tracks the open quote, so a comma inside a quoted name does not end the first family.
  char quote = 0;
  for (size_t i = 0; i < family.size(); ++i) {
    const char c = family[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (IsQuote(c)) {
      quote = c;
    } else if (c == ',') {
      family = family.substr(0, i);
      break;
    }
  }
  const std::string name = StripCssQuotes(family);
  return name.empty() ? std::u16string() : Utf8ToWide(name);
}

// Keeps the first of equal tokens, in order and by exact case: "b, a; b" gives b and a.
std::vector<std::string> ParseCssTokenList(std::string_view text) {
  std::string blanked(text);
  std::replace_if(
      blanked.begin(), blanked.end(), [](char c) { return c == ',' || c == ';'; }, ' ');
  std::vector<std::string> tokens;
  std::unordered_set<std::string_view> seen;
  for (std::string_view word : SplitAtSpace(blanked)) {
    if (seen.insert(word).second) tokens.emplace_back(word);
  }
  return tokens;
}

// One number serves for both, and each is clamped to 0 to 1: "0.5, 2" gives 0.5 and 1.
bool ParseCssFloatPair(std::string_view text, float* first, float* second) {
  std::string blanked(text);
  std::replace(blanked.begin(), blanked.end(), ',', ' ');
  size_t pos = 0;
  double a = 0;
  if (!ReadCssNumber(blanked, &pos, &a) || !std::isfinite(a)) return false;
  double b = a;
  if (!ReadCssNumber(blanked, &pos, &b) || !std::isfinite(b)) b = a;
  *first = static_cast<float>(std::clamp(a, 0.0, 1.0));
  *second = static_cast<float>(std::clamp(b, 0.0, 1.0));
  return true;
}
