/*
 * Takes apart and cleans the free text of artist credits and titles. One group of functions judges
 * a piece (number, date, junk word, credit keyword, web address, title), another strips track
 * numbers, copy marks and framing characters, and a third splits text at separators. Both
 * splitters find their separators through SeparatorSet, which narrows the candidates by the first
 * character's low byte before comparing texts. StripLeadingArtist combines the strippers with the
 * catalogue keys to remove artist names from the front of a title. The functions keep no state
 * between calls apart from lookup tables built on first use.
 */
#include "metadata/CreditText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "metadata/CatalogKey.h"
#include "metadata/CreditChars.h"

using namespace CreditChars;

namespace {

// Limits both IsShortNumber and the track numbers StripCreditTrackNumber removes, so a leading
// four-digit year is not taken for a track number.
constexpr size_t kMaxShortNumberDigits = 3;
constexpr int kFirstDateYear = 1900;
constexpr int kLastDateYear = 2100;
constexpr size_t kYearDigits = 4;
constexpr size_t kDateDigits = 8;
// Texts of up to this many code units are never taken for a web address.
constexpr size_t kMaxWebAddressNonAddress = 3;
constexpr size_t kCopyMarkLength = 4;
constexpr size_t kTitleLength = 8;

// Entries are matched against lower-cased text and so must be lower-case themselves. Their order
// has no effect, since SplitCredit prefers the longest match at an index. SeparatorSet allows at
// most 64.
constexpr std::array<std::u16string_view, 40> kCreditSeparators = {
    u" featuring ", u" feat. ", u" feat.", u" feat ", u" ft. ", u" ft.",  u" ft ", u"（featuring",
    u"(featuring",  u"（feat.", u"(feat.", u"（feat", u"(feat", u"（ft.", u"(ft.", u"（ft",
    u"(ft",         u" vs. ",   u" vs ",   u" with ", u" x ",   u" × ",   u" + ",  u"+",
    u"＋",          u" & ",     u"&",      u" ＆ ",   u"＆",    u"；",    u";",    u"、",
    u" / ",         u"／",      u" | ",    u"|",      u"｜",    u", ",    u",",    u"/"};

// No entry is the beginning of another, so at most one matches at an index. If a new entry begins
// a longer one, the longer must stand first, because SplitTitleSegments takes the earlier entry.
constexpr std::array<std::u16string_view, 11> kTitleSegmentSeparators = {
    u" - ", u" – ", u" — ", u" － ", u"--", u"——", u"－－", u" _ ", u" / ", u" | ", u"｜"};

// Words are in the form TokenKey gives ("hires" for "Hi-Res") and are compared with the whole key,
// so "Live" is junk but "Live Wire" is not.
constexpr std::array<std::u16string_view, 94> kJunkArtistWords = {u"tracks",
                                                                  u"track",
                                                                  u"discs",
                                                                  u"disc",
                                                                  u"disks",
                                                                  u"disk",
                                                                  u"cds",
                                                                  u"cd",
                                                                  u"sides",
                                                                  u"side",
                                                                  u"sidea",
                                                                  u"sideb",
                                                                  u"volumes",
                                                                  u"volume",
                                                                  u"vols",
                                                                  u"vol",
                                                                  u"va",
                                                                  u"various",
                                                                  u"variousartists",
                                                                  u"variousartist",
                                                                  u"dff",
                                                                  u"dsf",
                                                                  u"flac",
                                                                  u"ape",
                                                                  u"wav",
                                                                  u"mp3",
                                                                  u"m4a",
                                                                  u"alac",
                                                                  u"wv",
                                                                  u"tta",
                                                                  u"ogg",
                                                                  u"aac",
                                                                  u"opus",
                                                                  u"dsd",
                                                                  u"sacd",
                                                                  u"iso",
                                                                  u"cue",
                                                                  u"logs",
                                                                  u"log",
                                                                  u"instrumentals",
                                                                  u"instrumental",
                                                                  u"acapella",
                                                                  u"acapela",
                                                                  u"karaoke",
                                                                  u"bonuses",
                                                                  u"bonus",
                                                                  u"bonustracks",
                                                                  u"bonustrack",
                                                                  u"bonusdiscs",
                                                                  u"bonusdisc",
                                                                  u"extras",
                                                                  u"extra",
                                                                  u"demos",
                                                                  u"demo",
                                                                  u"promos",
                                                                  u"promo",
                                                                  u"bootlegs",
                                                                  u"bootleg",
                                                                  u"advances",
                                                                  u"advance",
                                                                  u"samples",
                                                                  u"sample",
                                                                  u"stereo",
                                                                  u"mono",
                                                                  u"explicit",
                                                                  u"clean",
                                                                  u"remixes",
                                                                  u"remix",
                                                                  u"live",
                                                                  u"ost",
                                                                  u"soundtracks",
                                                                  u"soundtrack",
                                                                  u"compilations",
                                                                  u"compilation",
                                                                  u"miscellaneous",
                                                                  u"misc",
                                                                  u"lossless",
                                                                  u"lossy",
                                                                  u"hires",
                                                                  u"hifi",
                                                                  u"editions",
                                                                  u"edition",
                                                                  u"limited",
                                                                  u"boxsets",
                                                                  u"boxset",
                                                                  u"vinyl",
                                                                  u"cassettes",
                                                                  u"cassette",
                                                                  u"tapes",
                                                                  u"tape",
                                                                  u"singles",
                                                                  u"single",
                                                                  u"mv",
                                                                  u"pv"};

// These count as junk when followed by nothing but digits and the letters a and b, as in "cd2" or
// "disc1b".
constexpr std::array<std::u16string_view, 6> kJunkArtistPrefixes = {u"disc", u"disk",   u"cd",
                                                                    u"vol",  u"volume", u"side"};

constexpr std::array<std::u16string_view, 15> kWebAddressSuffixes = {
    u"com", u"net", u"org", u"cc",   u"cn",   u"info", u"tv", u"co",
    u"me",  u"xyz", u"top", u"site", u"club", u"vip",  u"app"};

// Written without dots, because IsCreditKeyword removes them before comparing.
constexpr std::array<std::u16string_view, 5> kCreditKeywords = {u"feat", u"ft", u"featuring", u"vs",
                                                                u"with"};

// A table of separator texts with the ones that may start at a code unit found in one look-up.
class SeparatorSet {
 public:
  // Keeps a pointer to the table instead of a copy, so the table must outlive the set; the tables
  // used here have static storage. Each entry needs at least one character, as its first one picks
  // the bucket.
  template <size_t N>
  explicit SeparatorSet(const std::array<std::u16string_view, N>& seps)
      : seps_(seps.data()), count_(N) {
    // Each separator has one bit in a 64-bit mask.
    static_assert(N <= 64);
    for (size_t k = 0; k < N; ++k) byLowByte_[seps[k][0] & 0xFF] |= uint64_t{1} << k;
  }
  std::u16string_view operator[](size_t k) const { return seps_[k]; }
  // The separators among `among` whose text starts at text[i], one bit each.
  uint64_t MatchesAt(std::u16string_view text, size_t i, uint64_t among) const {
    uint64_t hits = 0;
    // The bucket only suggests candidates: U+0126 shares the low byte 0x26 with "&", so the full
    // comparison below has to confirm each one. Clearing the lowest set bit on every turn visits
    // each candidate once, in table order.
    for (uint64_t c = byLowByte_[text[i] & 0xFF] & among; c != 0; c &= c - 1) {
      const auto k = static_cast<size_t>(std::countr_zero(c));
      if (text.substr(i).starts_with(seps_[k])) hits |= uint64_t{1} << k;
    }
    return hits;
  }
  // Shifting a 64-bit value by 64 is undefined, so a full table is handled apart. Eleven
  // separators give 0x7FF.
  uint64_t All() const { return count_ == 64 ? ~uint64_t{0} : (uint64_t{1} << count_) - 1; }

 private:
  const std::u16string_view* seps_;
  size_t count_;
  std::array<uint64_t, 256> byLowByte_{};
};

const SeparatorSet& CreditSeparatorSet() {
  static const SeparatorSet set(kCreditSeparators);
  return set;
}

const SeparatorSet& TitleSegmentSeparatorSet() {
  static const SeparatorSet set(kTitleSegmentSeparators);
  return set;
}

template <size_t N>
bool InTable(const std::array<std::u16string_view, N>& table, std::u16string_view text) {
  for (const auto entry : table)
    if (entry == text) return true;
  return false;
}

// Empty text is not a number, so callers need no check of their own.
bool AllAsciiDigits(std::u16string_view text) {
  if (text.empty()) return false;
  for (const char16_t c : text)
    if (!IsAsciiDigit(c)) return false;
  return true;
}

// Expects nothing but ASCII digits and does not check for overflow; LooksLikeDate passes at most
// four digits at a time.
int DigitsValue(std::u16string_view digits) {
  int v = 0;
  for (const char16_t c : digits) v = v * 10 + (c - u'0');
  return v;
}

// Number of leading ASCII digits.
size_t LeadingDigits(std::u16string_view text) {
  size_t n = 0;
  while (n < text.size() && IsAsciiDigit(text[n])) ++n;
  return n;
}

// The opening bracket of a closing one, or 0.
char16_t OpeningBracket(char16_t close) {
  switch (close) {
    case u')':
      return u'(';
    case u']':
      return u'[';
    case 0xFF09:  // ）
      return 0xFF08;
    case 0x3011:  // 】
      return 0x3010;
    default:
      return 0;
  }
}

// True when the text ends in a closing bracket whose opening bracket it holds.
bool ClosesKeptBracket(std::u16string_view text) {
  // The text must not be empty here; StripEnds makes sure of that by testing e > b first.
  const char16_t open = OpeningBracket(text.back());
  return open != 0 && text.substr(0, text.size() - 1).find(open) != std::u16string_view::npos;
}

// Removes the characters that pred accepts from both ends, turns "_" into spaces and trims.
template <typename Pred>
std::u16string StripEnds(std::u16string_view text, Pred pred) {
  // The front is stripped before the end, and the order matters: once "(" is gone from "(Live)",
  // the remaining "Live)" holds no opening bracket, so its ")" goes too.
  size_t b = 0, e = text.size();
  while (b < e && pred(text[b])) ++b;
  // A closing bracket whose opening bracket stays in the text belongs to it: "Song (Live)" keeps
  // its bracket, while "(Live)" loses both.
  while (e > b && pred(text[e - 1]) && !ClosesKeptBracket(text.substr(b, e - b))) --e;
  std::u16string out(text.substr(b, e - b));
  for (char16_t& c : out)
    if (c == u'_') c = u' ';
  return Trim(out);
}

// Characters that may stand between a title and its copy mark and are removed with the mark. The
// fullwidth hyphen-minus counts under the Title rule only.
bool IsCopyMarkCut(char16_t c, CopyMarkRule rule) {
  if (c == u' ' || c == u'_' || c == u'-' || c == 0x2013 || c == 0x2014) return true;
  return rule == CopyMarkRule::Title && c == 0xFF0D;
}

// One split of a credit: pieces of orig (lower is its per-unit lower-cased twin) appended to out.
void SplitCredit(std::u16string_view orig, std::u16string_view lower,
                 std::vector<std::u16string>& out) {
  // Each round cuts at one separator, hands the left part to a recursive call and goes on with the
  // right part, so the pieces reach out in text order. Blank text adds nothing.
  for (;;) {
    // Trim both twins by the same offsets.
    size_t s = 0, e = orig.size();
    while (s < e && IsTitleSpace(orig[s])) ++s;
    while (e > s && IsTitleSpace(orig[e - 1])) --e;
    orig = orig.substr(s, e - s);
    lower = lower.substr(s, e - s);
    if (orig.empty()) return;

    // Only the first occurrence of each separator may count; the earliest counting one wins, the
    // longer at the same index.
    const SeparatorSet& seps = CreditSeparatorSet();
    // A separator enters seen at its first occurrence even if that occurrence is then refused, so
    // a later one cannot split in the same round. In "Ada+1+Bo" the first "+" is refused because a
    // digit follows, the second is masked out, and the credit stays whole. The right part of a cut
    // starts again with an empty mask.
    size_t bestPos = std::u16string_view::npos;
    size_t bestLen = 0;
    uint64_t seen = 0;
    for (size_t p = 0; p < lower.size() && bestPos == std::u16string_view::npos; ++p) {
      const uint64_t hits = seps.MatchesAt(lower, p, ~seen);
      seen |= hits;
      for (uint64_t h = hits; h != 0; h &= h - 1) {
        const std::u16string_view sep = seps[static_cast<size_t>(std::countr_zero(h))];
        // A separator needs text on both sides, so "& Ada" is not split.
        if (p < 1 || p + sep.size() >= lower.size()) continue;
        if (sep == u"+" || sep == u"＋") {
          // A bare plus before a digit, a dash or another plus is taken as part of the name. The
          // spaced " + " is a separate entry without this test.
          const char16_t next = lower[p + sep.size()];
          if (IsAsciiDigit(next) || next == u'+' || IsDash(next)) continue;
        }
        // In "Ada (feat. Bo)" both "(feat" and "(feat." match at index 4. The longer one leaves
        // "Bo)" after trimming, where the shorter would leave ". Bo)".
        if (sep.size() > bestLen) {
          bestPos = p;
          bestLen = sep.size();
        }
      }
    }
    if (bestPos == std::u16string_view::npos) {
      out.emplace_back(orig);
      return;
    }
    SplitCredit(orig.substr(0, bestPos), lower.substr(0, bestPos), out);
    orig = orig.substr(bestPos + bestLen);
    lower = lower.substr(bestPos + bestLen);
  }
}

}  // namespace

// Accepts one to three digits with blanks around them, leading zeros included, such as " 007 ".
bool IsShortNumber(std::u16string_view text) {
  const std::u16string_view t = TrimView(text);
  return t.size() <= kMaxShortNumberDigits && AllAsciiDigits(t);
}

// Gives the form in which tokens are compared with the junk words: "Disc 1" becomes "disc1".
std::u16string TokenKey(std::u16string_view text) {
  const std::u16string_view t = TrimView(text);
  std::u16string key;
  key.reserve(t.size());
  for (char16_t c : t) {
    if (IsDash(c) || c == u'.' || c == u'_' || IsWideSpace(c)) continue;
    const bool asciiAlnum = c < 0x80 && (IsAsciiDigit(c) || IsWideAlpha(c));
    // The filter looks at the character before folding, so a fullwidth form stays only if
    // IsWideAlpha accepts it as a letter.
    if (!asciiAlnum && !IsCjkChar(c) && !IsWideAlpha(c)) continue;
    c = FoldFullwidth(c);
    key.push_back((c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : Lower(c));
  }
  return key;
}

// Takes a year from 1900 to 2100, or eight digits read as year, month and day: "20240115" splits
// into 2024, 1 and 15. The day is checked against 31 whatever the month. Separators must be gone
// already, as they are in a TokenKey.
bool LooksLikeDate(std::u16string_view key) {
  if (!AllAsciiDigits(key)) return false;
  if (key.size() == kYearDigits) {
    const int year = DigitsValue(key);
    return year >= kFirstDateYear && year <= kLastDateYear;
  }
  if (key.size() != kDateDigits) return false;
  const int year = DigitsValue(key.substr(0, 4));
  const int month = DigitsValue(key.substr(4, 2));
  const int day = DigitsValue(key.substr(6, 2));
  return year >= kFirstDateYear && year <= kLastDateYear && month >= 1 && month <= 12 && day >= 1 &&
         day <= 31;
}

// The tests run on the TokenKey, from whole-key checks to numbered prefixes. A token that leaves
// no key, such as "--", is junk, and so is a bare year.
bool IsJunkArtistToken(std::u16string_view text) {
  const std::u16string key = TokenKey(text);
  if (key.empty() || LooksLikeDate(key)) return true;
  const std::u16string_view k(key);
  // Catches forms with a number, such as "dsd64"; plain "dsd" is in the word table.
  if (k.size() >= 4 && k.substr(0, 3) == u"dsd" && AllAsciiDigits(k.substr(3))) return true;
  // The table is grouped by meaning, while binary_search needs sorted words, so the first call
  // makes a sorted copy that later calls reuse.
  static const auto kSortedJunk = [] {
    auto words = kJunkArtistWords;
    std::sort(words.begin(), words.end());
    return words;
  }();
  if (std::binary_search(kSortedJunk.begin(), kSortedJunk.end(), k)) return true;
  // A prefix that fails does not end the search: for "volume2", "vol" leaves "ume2", which is
  // refused, and then "volume" leaves "2", which is accepted.
  for (const auto prefix : kJunkArtistPrefixes) {
    if (k.size() <= prefix.size() || k.substr(0, prefix.size()) != prefix) continue;
    bool numbered = true;
    for (const char16_t c : k.substr(prefix.size()))
      numbered = numbered && (IsAsciiDigit(c) || c == u'a' || c == u'b');
    if (numbered) return true;
  }
  return false;
}

bool IsCreditKeyword(std::u16string_view text) {
  std::u16string word;
  for (char16_t c : TrimView(text)) {
    // Folding comes before the dot test, so a fullwidth full stop is dropped like an ASCII one and
    // "Feat." becomes "feat".
    c = FoldFullwidth(c);
    if (c != u'.') word.push_back(Lower(c));
  }
  return InTable(kCreditKeywords, word);
}

bool LooksLikeWebAddress(std::u16string_view text) {
  const std::u16string_view t = TrimView(text);
  if (t.size() <= kMaxWebAddressNonAddress) return false;
  const std::u16string lower = LowerText(t);
  const std::u16string_view l(lower);
  if (l.starts_with(u"http://") || l.starts_with(u"https://") || l.starts_with(u"www."))
    return true;
  const size_t dot = l.rfind(u'.');
  if (dot == std::u16string_view::npos || dot < 1 || l.size() - dot - 1 < 2) return false;
  if (!InTable(kWebAddressSuffixes, l.substr(dot + 1))) return false;
  // A single blank before the suffix ends the match, which keeps names of several words out.
  for (const char16_t c : l.substr(0, dot)) {
    if (!IsAsciiLower(c) && !IsAsciiDigit(c) && c != u'-' && c != u'.') return false;
  }
  return true;
}

// Removes a final "copy", in any case and with an optional number behind it, together with the
// blanks and dashes before it. In "Song - Copy 2" the scan from the end skips "2" and the blank,
// finds the mark at index 7, then steps back over " - " to index 4 and returns "Song". Without a
// mark the trimmed text comes back.
std::u16string StripCopyMark(std::u16string_view text, CopyMarkRule rule) {
  const std::u16string_view t = TrimView(text);
  if (t.size() <= kCopyMarkLength) return std::u16string(t);
  size_t end = t.size();
  while (end > 0 && (IsWideDigit(t[end - 1]) || IsWideSpace(t[end - 1]))) --end;
  // Too little is left in front of the trailing digits and blanks to hold the mark, as in a text
  // that is all digits.
  if (end < kCopyMarkLength) return std::u16string(t);
  const size_t start = end - kCopyMarkLength;
  char16_t mark[kCopyMarkLength];
  for (size_t i = 0; i < kCopyMarkLength; ++i) {
    const char16_t c = t[start + i];
    // Only the Credit rule folds fullwidth letters, so a mark written in them is found there and
    // not under the Title rule.
    mark[i] = Lower(rule == CopyMarkRule::Credit ? FoldFullwidth(c) : c);
  }
  if (std::u16string_view(mark, kCopyMarkLength) != u"copy" || start == 0) return std::u16string(t);
  size_t keep = start;
  while (keep > 0 && IsCopyMarkCut(t[keep - 1], rule)) --keep;
  // Nothing but separators stands before the mark, as in "- Copy". The text is kept, so a text
  // that is not blank never becomes empty here.
  if (keep == 0) return std::u16string(t);
  return Trim(t.substr(0, keep));
}

bool HasCopySuffix(std::u16string_view text) {
  return StripCreditCopySuffix(text) != TrimView(text);
}

// Eight code units are enough, so "Ada Rune" passes on length alone. Shorter text needs a copy
// suffix or at least one CJK character, which lets a title of a single Han character through.
bool LooksLikeTitle(std::u16string_view text) {
  const std::u16string_view t = TrimView(text);
  if (t.empty()) return false;
  if (t.size() >= kTitleLength || HasCopySuffix(t)) return true;
  for (const char16_t c : t)
    if (IsCjkChar(c)) return true;
  return false;
}

// Removes one to three leading digits when the separators behind them include a dot, underscore or
// dash. "01. Song" gives "Song", while "7 Rings" has only a blank after the digit and stays. Text
// that is all digits is kept, but "03-" comes back empty.
std::u16string StripCreditTrackNumber(std::u16string_view text) {
  const std::u16string_view t = TrimView(text);
  const size_t digits = LeadingDigits(t);
  if (digits < 1 || digits > kMaxShortNumberDigits || digits == t.size()) return std::u16string(t);
  size_t run = digits;
  bool marked = false;
  while (run < t.size() && IsCreditSeparatorChar(t[run])) {
    const char16_t c = t[run];
    marked = marked || c == u'.' || c == u'_' || c == u'-' || c == 0x2013 || c == 0x2014;
    ++run;
  }
  if (!marked) return std::u16string(t);
  return Trim(t.substr(run));
}

std::u16string StripSeparatorChars(std::u16string_view text) {
  return StripEnds(text, IsCreditSeparatorChar);
}

// Also takes joining characters off the ends, which StripSeparatorChars leaves: "& Ada" becomes
// "Ada".
std::u16string CleanCreditToken(std::u16string_view text) { return StripEnds(text, IsJoinerChar); }

std::vector<std::u16string> SplitCreditBySeparators(std::u16string_view text) {
  std::vector<std::u16string> out;
  // Separators are looked for in the lower-cased copy and cut from the original at the same
  // offsets, so the pieces keep their case: "ADA FEAT. BO" gives "ADA" and "BO". This holds only
  // while both texts have the same length.
  const std::u16string lower = LowerText(text);
  SplitCredit(text, lower, out);
  return out;
}

std::vector<std::u16string> SplitTitleSegments(std::u16string_view text) {
  std::vector<std::u16string> out;
  std::u16string_view t = TrimView(text);
  // Takes a bracketed group off the front of t as a segment of its own and goes on with the text
  // behind it. An unclosed bracket or an empty pair (closing bracket at index 1) stays in the
  // text.
  const auto takeBracket = [&](char16_t open, char16_t close) {
    if (t.empty() || t[0] != open) return;
    const size_t end = t.find(close);
    if (end == std::u16string_view::npos || end < 2) return;
    out.push_back(Trim(t.substr(1, end - 1)));
    t = TrimView(t.substr(end + 1));
  };
  // Each kind is tried once, in this order, so a 【】 group that follows a [] group remains part of
  // the text split below.
  takeBracket(0x3010, 0x3011);  // 【 】
  takeBracket(u'[', u']');

  // Unlike SplitCredit, every occurrence of a separator splits. The table holds no letters, so t
  // is searched without lower-casing.
  const SeparatorSet& seps = TitleSegmentSeparatorSet();
  size_t pos = 0;
  for (;;) {
    // The earliest separator at or after pos; at one index the earlier table entry.
    size_t best = std::u16string_view::npos;
    size_t bestLen = 0;
    for (size_t p = pos; p < t.size(); ++p) {
      if (const uint64_t hits = seps.MatchesAt(t, p, seps.All())) {
        best = p;
        bestLen = seps[static_cast<size_t>(std::countr_zero(hits))].size();
        break;
      }
    }
    // After a separator that ends the text, pos equals t.size(); substr accepts that and gives an
    // empty piece.
    const std::u16string_view piece = TrimView(
        t.substr(pos, best == std::u16string_view::npos ? std::u16string_view::npos : best - pos));
    // Neighbouring separators leave nothing between them: "A----B" holds "--" twice and gives just
    // "A" and "B".
    if (!piece.empty()) out.emplace_back(piece);
    if (best == std::u16string_view::npos) break;
    pos = best + bestLen;
  }
  return out;
}

// Matches the artists by catalogue key, so case and punctuation do not matter, and cuts the text
// itself. For "Ada Rune - Song" and the artist "ADA-RUNE", the seven units of "adarune" match the
// front of "adarunesong", the eighth unit lies at text index 11, and "Song" is returned. Without a
// usable artist or match the trimmed text comes back.
std::u16string StripLeadingArtist(std::u16string_view text,
                                  const std::vector<std::u16string>& artists) {
  const std::u16string_view t = TrimView(text);
  if (t.empty() || artists.empty()) return std::u16string(t);
  std::vector<std::u16string> keys;
  keys.reserve(artists.size());
  for (const auto& a : artists) {
    std::u16string k = CatalogKey(a);
    // An empty key must not get in: it would match at any point without moving consumed, and the
    // loop below would never end.
    if (!k.empty()) keys.push_back(std::move(k));
  }
  if (keys.empty()) return std::u16string(t);
  const PositionedKey pk = CatalogKeyWithPositions(t);
  const std::u16string_view key(pk.key);
  if (key.empty()) return std::u16string(t);

  size_t consumed = 0;
  // Each pass removes one artist and then tries the whole list again, so several names go in
  // whatever order they stand: "Ada & Bo - Song" loses both for the list Bo, Ada.
  for (bool accepted = true; accepted;) {
    accepted = false;
    for (const auto& k : keys) {
      if (consumed + k.size() > key.size() || key.compare(consumed, k.size(), k) != 0) continue;
      // The text index just behind the last character matched. A name character there means that
      // the match ended inside a longer word, as "Ada" does in "Adalyn", so it is refused.
      const size_t next = pk.positions[consumed + k.size() - 1] + 1;
      if (next < t.size() && IsNameChar(t[next])) continue;
      consumed += k.size();
      accepted = true;
      break;
    }
  }
  if (consumed == 0) return std::u16string(t);
  // The text held only artist names, so no title is left. Returning here also keeps
  // positions[consumed] below within range.
  if (consumed == key.size()) return {};
  // Cutting at the next key unit drops the joining characters after the names. What remains may
  // still start with a track number: "Ada - 01. Song" is cut to "01. Song" and then to "Song".
  return StripCreditTrackNumber(CleanCreditToken(t.substr(pk.positions[consumed])));
}
