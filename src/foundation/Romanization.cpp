#include "foundation/Romanization.h"

#include <algorithm>
#include <iterator>

#include <unicode/utf16.h>

#include "foundation/PinyinTable.h"
#include "foundation/Text.h"
#include "lib/icu/Transliterator.h"

namespace {

constexpr char16_t kLongVowelMark = u'\u30FC';
constexpr char16_t kSmallTsu = u'\u3063';
constexpr char16_t kSmallTsuKatakana = u'\u30C3';
constexpr char16_t kHiraganaFirst = u'\u3041';
constexpr char16_t kHiraganaLast = u'\u3096';
constexpr char16_t kKatakanaFirst = u'\u30A1';
constexpr char16_t kKatakanaLast = u'\u30F6';
constexpr char16_t kKatakanaToHiragana = 0x60;
constexpr char16_t kSmallYa = u'\u3083';
constexpr char16_t kSmallYu = u'\u3085';
constexpr char16_t kSmallYo = u'\u3087';

// Hiragana U+3041..U+3096 to romaji; small kana read like their full-size forms; small tsu
// (the doubling mark) has none.
constexpr const char* kHiraganaRomaji[] = {
    "a",   "a",  "i",   "i",  "u",  "u",  "e",  "e",  "o",  "o",                     // 3041
    "ka",  "ga", "ki",  "gi", "ku", "gu", "ke", "ge", "ko", "go",                    // 304B
    "sa",  "za", "shi", "ji", "su", "zu", "se", "ze", "so", "zo",                    // 3055
    "ta",  "da", "chi", "ji", "",                                                    // 305F
    "tsu", "zu", "te",  "de", "to", "do",                                            // 3064
    "na",  "ni", "nu",  "ne", "no",                                                  // 306A
    "ha",  "ba", "pa",  "hi", "bi", "pi", "fu", "bu", "pu", "he", "be", "pe", "ho",  // 306F
    "bo",  "po",                                                                     //
    "ma",  "mi", "mu",  "me", "mo",                                                  // 307E
    "ya",  "ya", "yu",  "yu", "yo", "yo",                                            // 3083
    "ra",  "ri", "ru",  "re", "ro",                                                  // 3089
    "wa",  "wa", "wi",  "we", "wo", "n",                                             // 308E
    "vu",  "ka", "ke",                                                               // 3094
};
static_assert(std::size(kHiraganaRomaji) == kHiraganaLast - kHiraganaFirst + 1);

struct Digraph {
  char16_t kana;
  const char* stem;  // followed by a, u or o
};

constexpr Digraph kHiraganaDigraphRomaji[] = {
    {u'き', "ky"}, {u'ぎ', "gy"}, {u'し', "sh"}, {u'じ', "j"},  {u'ぢ', "j"},  {u'ち', "ch"},
    {u'に', "ny"}, {u'ひ', "hy"}, {u'び', "by"}, {u'ぴ', "py"}, {u'み', "my"}, {u'り', "ry"},
};

bool IsKana(char16_t c) {
  return (c >= kHiraganaFirst && c <= kHiraganaLast) || (c >= kKatakanaFirst && c <= kKatakanaLast);
}

char16_t FoldKana(char16_t c) {
  return c >= kKatakanaFirst && c <= kKatakanaLast ? static_cast<char16_t>(c - kKatakanaToHiragana)
                                                   : c;
}

std::string_view DigraphStem(char16_t kana) {
  for (const Digraph& d : kHiraganaDigraphRomaji) {
    if (d.kana == kana) return d.stem;
  }
  return {};
}

char VowelOfSmallY(char16_t small) {
  switch (small) {
    case kSmallYa:
      return 'a';
    case kSmallYu:
      return 'u';
    case kSmallYo:
      return 'o';
    default:
      return 0;
  }
}

bool StartsWithVowelOrN(char c) {
  return c == 'a' || c == 'e' || c == 'i' || c == 'n' || c == 'o' || c == 'u';
}

void AppendAscii(std::u16string& out, std::string_view s) { out.append(s.begin(), s.end()); }

// Lower-case Latin letters that have no canonical decomposition to a plain letter, with the
// letters they are written as.
struct LatinLetter {
  char16_t letter;
  const char* base;
};
constexpr LatinLetter kLatinLettersWithoutDecomposition[] = {
    {u'ß', "ss"}, {u'æ', "ae"}, {u'œ', "oe"}, {u'ø', "o"}, {u'ł', "l"}, {u'đ', "d"},
    {u'ð', "d"},  {u'þ', "th"}, {u'ı', "i"},  {u'ħ', "h"}, {u'ŧ', "t"}, {u'ŀ', "l"},
    {u'ĳ', "ij"}, {u'ſ', "s"},  {u'ƀ', "b"},  {u'ƶ', "z"},
};

// The plain letters a lower-case Latin letter with a diacritic stands for ("u" for 'ü', "ss" for
// 'ß', "o" for 'ǿ'); empty for anything else.
std::string_view LatinBaseOf(char16_t lower) {
  // Latin-1 Supplement to Latin Extended-B and Latin Extended Additional: the blocks of the
  // Latin letters with diacritics (other scripts cost no look-up).
  const bool latin = (lower >= 0xC0 && lower <= 0x24F) || (lower >= 0x1E00 && lower <= 0x1EFF);
  if (!latin) return {};
  static constexpr char kAscii[] = "abcdefghijklmnopqrstuvwxyz";
  const char32_t base = zicu::CanonicalBaseOf(lower);
  if (base >= U'a' && base <= U'z') return std::string_view(kAscii + (base - U'a'), 1);
  if (base >= U'A' && base <= U'Z') return std::string_view(kAscii + (base - U'A'), 1);
  for (const LatinLetter& l : kLatinLettersWithoutDecomposition) {
    if (l.letter == base) return l.base;
  }
  return {};
}

// Whether the transcription writes something for the letter or digit c: ASCII, a Latin letter with
// a diacritic, kana (the long-vowel mark too) or a Chinese character with a reading.
bool Transcribes(char32_t c) {
  if (c > 0xFFFF) return false;
  const auto unit = static_cast<char16_t>(c);
  const char16_t lower = LowerUnit(unit);
  if ((lower >= u'a' && lower <= u'z') || (lower >= u'0' && lower <= u'9')) return true;
  return !LatinBaseOf(lower).empty() || IsKana(unit) || unit == kLongVowelMark ||
         !PinyinOf(unit).empty();
}

// Adds a kana syllable; a pending small tsu doubles its first consonant ("ch" doubles as "t").
void AddKanaSyllable(RomanizedText& r, std::string_view syllable, bool doubling) {
  if (syllable.empty()) return;
  if (doubling && !StartsWithVowelOrN(syllable[0])) {
    r.text += syllable.substr(0, 2) == "ch" ? u't' : static_cast<char16_t>(syllable[0]);
  }
  AppendAscii(r.text, syllable);
  r.initials += static_cast<char16_t>(syllable[0]);
}

}  // namespace

std::string_view PinyinOf(char16_t c) {
  if (c < kPinyinFirst || c > kPinyinLast) return {};
  const uint16_t n = kPinyinIndex[c - kPinyinFirst];
  if (n == 0 || n > kPinyinSyllableCount) return {};
  return kPinyinSyllables[n - 1];
}

RomanizedText RomanizeForSort(std::u16string_view s) {
  RomanizedText r;
  RomanizeInto(s, r);
  return r;
}

namespace {

// The transcription of s into r; stop() is asked before every unit whether to give up (false
// returned, r left partial).
template <typename Stop>
bool Transcribe(std::u16string_view s, RomanizedText& r, Stop stop) {
  r.text.clear();
  r.initials.clear();
  r.text.reserve(s.size() * 4);
  r.initials.reserve(s.size());
  bool doubling = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (stop()) return false;
    const char16_t c = s[i];
    if (c == kLongVowelMark) {
      doubling = false;
      continue;
    }
    if (c == kSmallTsu || c == kSmallTsuKatakana) {
      doubling = true;
      continue;
    }
    if (IsKana(c)) {
      const char16_t kana = FoldKana(c);
      std::string_view syllable = kHiraganaRomaji[kana - kHiraganaFirst];
      char digraph[4] = {};
      if (i + 1 < s.size() && IsKana(s[i + 1])) {
        const char vowel = VowelOfSmallY(FoldKana(s[i + 1]));
        const std::string_view stem = vowel ? DigraphStem(kana) : std::string_view();
        if (!stem.empty()) {
          stem.copy(digraph, stem.size());
          digraph[stem.size()] = vowel;
          syllable = std::string_view(digraph, stem.size() + 1);
          ++i;
        }
      }
      AddKanaSyllable(r, syllable, doubling);
      doubling = false;
      continue;
    }
    if (const std::string_view pinyin = PinyinOf(c); !pinyin.empty()) {
      AppendAscii(r.text, pinyin);
      r.initials += static_cast<char16_t>(pinyin[0]);
      doubling = false;
      continue;
    }
    doubling = false;
    const char16_t lower = LowerUnit(c);
    if (lower >= u'a' && lower <= u'z') {
      r.text += lower;
      r.initials += lower;
    } else if (lower >= u'0' && lower <= u'9') {
      r.text += lower;
    } else if (const std::string_view base = LatinBaseOf(lower); !base.empty()) {
      AppendAscii(r.text, base);
      AppendAscii(r.initials, base);
    }
  }
  return true;
}

}  // namespace

void RomanizeInto(std::u16string_view s, RomanizedText& r) {
  Transcribe(s, r, [] { return false; });
}

bool RomanizeWhilePrefix(std::u16string_view s, std::u16string_view prefix, RomanizedText& r) {
  // Units already compared with the prefix, per form; a form that differed stays off.
  size_t textSeen = 0;
  size_t initialsSeen = 0;
  bool textOff = false;
  bool initialsOff = false;
  const auto differs = [&prefix](const std::u16string& form, size_t& seen, bool& off) {
    const size_t end = std::min(form.size(), prefix.size());
    for (; !off && seen < end; ++seen) off = form[seen] != prefix[seen];
    return off;
  };
  return Transcribe(s, r, [&] {
    return differs(r.text, textSeen, textOff) && differs(r.initials, initialsSeen, initialsOff);
  });
}

namespace {

constexpr char32_t kCyrillicFirst = 0x0400;
constexpr char32_t kCyrillicLast = 0x04FF;

// Whether the name's first letter or digit transcribes (Latin, a digit, kana, a Chinese character);
// true for a name without one.
bool FirstLetterTranscribes(std::u16string_view name) {
  for (size_t i = 0; i < name.size();) {
    char32_t c = name[i++];
    if (U16_IS_LEAD(c) && i < name.size() && U16_IS_TRAIL(name[i]))
      c = U16_GET_SUPPLEMENTARY(c, name[i++]);
    if (IsAlphaChar(c) || IsDigitChar(c)) return Transcribes(c);
  }
  return true;
}

}  // namespace

std::u16string SortKeyOf(std::u16string_view name) {
  // The key agrees with the index letter: a name whose first letter is of a script that does not
  // transcribe (Greek, Cyrillic, Hebrew, Arabic...) sorts by its own letters, lowered, not by a
  // Latin word or digit inside it that the transcription alone would keep.
  if (FirstLetterTranscribes(name)) {
    RomanizedText r = RomanizeForSort(name);
    if (!r.text.empty()) return std::move(r.text);
  }
  std::u16string lowered(name);
  for (char16_t& c : lowered) c = LowerUnit(c);
  return lowered;
}

char16_t IndexLetterOf(std::u16string_view name) {
  // The name's first letter or digit decides. One that transcribes gives the first letter of the
  // transcription from there; one of another script (Greek, Cyrillic, Hebrew, Arabic...) is the
  // index letter itself, its marks off, so a Latin word or digit later in the name has no say.
  for (size_t i = 0; i < name.size();) {
    const size_t start = i;
    char32_t c = name[i++];
    if (U16_IS_LEAD(c) && i < name.size() && U16_IS_TRAIL(name[i]))
      c = U16_GET_SUPPLEMENTARY(c, name[i++]);
    if (!IsAlphaChar(c) && !IsDigitChar(c)) continue;
    if (Transcribes(c)) {
      const RomanizedText r = RomanizeForSort(name.substr(start));
      if (!r.text.empty()) return UpperUnit(r.text.front());
      break;
    }
    // A Cyrillic letter with a mark (Й, Ї, Ў) is a letter of its own alphabet and keeps its
    // place; only Ё is filed with Е, as Russian indexes do.
    const bool ownLetter = c >= kCyrillicFirst && c <= kCyrillicLast && c != u'Ё' && c != u'ё';
    const char32_t letter = ownLetter ? c : zicu::WithoutMarks(c);
    if (letter > 0xFFFF) break;
    return UpperUnit(static_cast<char16_t>(letter));
  }
  for (const char16_t c : name) {
    if (!IsSpaceUnit(c)) return UpperUnit(c);
  }
  return 0;
}
