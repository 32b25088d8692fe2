#include "browser/TextMatching.h"

#include <algorithm>
#include <array>

#include "foundation/Text.h"

namespace {

constexpr int kFar = 2;  // any distance above 1

bool IsAsciiAlnum(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool IsKanaUnit(char16_t c) {
  return (c >= u'\u3041' && c <= u'\u3096') || (c >= u'\u30A1' && c <= u'\u30F6') || c == u'\u30FC';
}

void LowerInto(std::u16string_view s, std::u16string& out) {
  out.assign(s);
  for (char16_t& c : out) c = LowerUnit(c);
}

// Buffers of the match, kept per thread: a filter calls it for every text of every row.
struct MatchBuffers {
  std::u16string text, query, word;
  RomanizedText romanized;
};

MatchBuffers& Buffers() {
  thread_local MatchBuffers buffers;
  return buffers;
}

bool Contains(std::u16string_view text, std::u16string_view part) {
  return !text.empty() && text.find(part) != std::u16string_view::npos;
}

// Some stretch of the text lies within one edit of the query (query of 3 units or more). The
// same answer as trying every window of the query's length -1..+1 (a stretch within one edit has
// such a length), found in one pass: cell i of a column is the least distance of the query's
// first i units to a stretch ending at the column's text position, counted up to kFar.
bool StretchWithinOneEdit(std::u16string_view text, std::u16string_view query) {
  const size_t m = query.size();
  std::array<uint8_t, kFuzzyWindowLimit + 2> column{};
  for (size_t i = 0; i <= m; ++i) column[i] = static_cast<uint8_t>(std::min<size_t>(i, kFar));
  for (const char16_t t : text) {
    uint8_t diagonal = column[0];  // the previous column's cell i - 1
    for (size_t i = 1; i <= m; ++i) {
      const uint8_t up = column[i];
      const int v = std::min({diagonal + (query[i - 1] != t ? 1 : 0), up + 1, column[i - 1] + 1});
      diagonal = up;
      column[i] = static_cast<uint8_t>(std::min(v, kFar));
    }
    if (column[m] <= 1) return true;
  }
  return false;
}

// The windows of lengths 2 and 3 (a two-unit query; a window of one unit never counts).
bool ShortWindowWithinOneEdit(std::u16string_view text, std::u16string_view query) {
  for (size_t w = 2; w <= 3; ++w) {
    for (size_t start = 0; start + w <= text.size(); ++start) {
      if (BoundedEditDistance(text.substr(start, w), query) < kFar) return true;
    }
  }
  return false;
}

// FuzzyContains for a text already lowered: the whole text and each of its words are stretches
// of it, so a short text needs the stretch search alone.
bool FuzzyContainsLowered(std::u16string_view text, std::u16string_view query) {
  if (query.size() < 2 || text.size() > kFuzzyWindowLimit) return FuzzyContains(text, query);
  if (text.size() + 1 < query.size()) return false;
  return query.size() == 2 ? ShortWindowWithinOneEdit(text, query)
                           : StretchWithinOneEdit(text, query);
}

}  // namespace

int BoundedEditDistance(std::u16string_view a, std::u16string_view b) {
  const size_t n = a.size();
  const size_t m = b.size();
  if (n > m + 1 || m > n + 1) return kFar;
  if (n == 0) return static_cast<int>(m);
  if (m == 0) return static_cast<int>(n);
  // Only the band |i - j| <= 1 matters: cell k of a row i holds column j = i - 1 + k, and every
  // cell outside the band or the table counts as kFar.
  std::array<int, 3> prev = {kFar, 0, 1};
  std::array<int, 3> cur{};
  for (size_t i = 1; i <= n; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int64_t j = static_cast<int64_t>(i) - 1 + k;
      if (j < 0 || j > static_cast<int64_t>(m)) {
        cur[k] = kFar;
        continue;
      }
      if (j == 0) {
        cur[k] = std::min<int>(static_cast<int>(i), kFar);
        continue;
      }
      int v = prev[k] + (a[i - 1] != b[static_cast<size_t>(j) - 1] ? 1 : 0);
      if (k < 2) v = std::min(v, prev[k + 1] + 1);
      if (k > 0) v = std::min(v, cur[k - 1] + 1);
      cur[k] = std::min(v, kFar);
    }
    if (*std::min_element(cur.begin(), cur.end()) > 1) return kFar;
    prev = cur;
  }
  return prev[m + 1 - n];
}

std::vector<std::u16string> SplitSearchTokens(std::u16string_view text) {
  std::vector<std::u16string> tokens;
  std::u16string current;
  const auto flush = [&] {
    if (!current.empty()) tokens.push_back(std::move(current));
    current.clear();
  };
  for (const char16_t c : text) {
    if (IsKanaUnit(c) || !PinyinOf(c).empty()) {
      flush();
      tokens.emplace_back(1, c);
    } else if (IsAsciiAlnum(c)) {
      current += LowerUnit(c);
    } else {
      flush();
    }
  }
  flush();
  return tokens;
}

bool FuzzyContains(std::u16string_view text, std::u16string_view query) {
  const size_t m = query.size();
  if (m < 2) return false;
  const size_t n = text.size();
  if (n + 1 >= m && n <= m + 1 && BoundedEditDistance(text, query) <= 1) return true;
  // The Latin words (a kana or Chinese token is one unit: never close enough to count).
  std::u16string& word = Buffers().word;
  word.clear();
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && IsAsciiAlnum(text[i])) {
      word += LowerUnit(text[i]);
      continue;
    }
    if (word.size() > 1 && word.size() + 1 >= m && word.size() <= m + 1 &&
        BoundedEditDistance(word, query) < kFar)
      return true;
    word.clear();
  }
  if (n > kFuzzyWindowLimit || n + 1 < m) return false;
  return m == 2 ? ShortWindowWithinOneEdit(text, query) : StretchWithinOneEdit(text, query);
}

bool MatchesSearchText(std::u16string_view text, std::u16string_view query) {
  if (text.empty() || query.empty()) return false;
  MatchBuffers& b = Buffers();
  LowerInto(text, b.text);
  LowerInto(query, b.query);
  const std::u16string& lowText = b.text;
  const std::u16string& lowQuery = b.query;
  if (lowText.find(lowQuery) != std::u16string::npos) return true;
  RomanizeInto(text, b.romanized);
  const RomanizedText& r = b.romanized;
  if (Contains(r.text, lowQuery) || Contains(r.initials, lowQuery)) return true;
  if (FuzzyContainsLowered(lowText, lowQuery)) return true;
  return !r.text.empty() && FuzzyContainsLowered(r.text, lowQuery);
}
