#include "lib/text/EuropeanText.h"

#include <type_traits>
#include <vector>

namespace {

constexpr unsigned kLatin1LetterFirst = 0xC0;
constexpr unsigned kLatin1LetterLast = 0xFF;
constexpr unsigned kMultiplication = 0xD7;
constexpr unsigned kDivision = 0xF7;

bool IsAsciiLetter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsLatin1Letter(unsigned c) {
  return c >= kLatin1LetterFirst && c <= kLatin1LetterLast && c != kMultiplication &&
         c != kDivision;
}

template <typename Unit>
bool HasPair(std::basic_string_view<Unit> text) {
  for (size_t i = 1; i < text.size(); ++i) {
    const unsigned a = static_cast<std::make_unsigned_t<Unit>>(text[i - 1]);
    const unsigned b = static_cast<std::make_unsigned_t<Unit>>(text[i]);
    if ((IsLatin1Letter(a) && IsAsciiLetter(b)) || (IsAsciiLetter(a) && IsLatin1Letter(b)))
      return true;
  }
  return false;
}

}  // namespace

bool HasEuropeanLetterPair(std::u16string_view text) { return HasPair(text); }

bool HasEuropeanLetterPair(std::string_view latin1) { return HasPair(latin1); }

namespace {

// How a character of the Western repertoire stands among words.
enum class Role : unsigned char {
  Separator,  // space, digit, ASCII punctuation, anything outside the repertoire
  Letter,
  Joiner,    // an apostrophe or middle dot: inside a word too ("Don’t", "l·l")
  Trailing,  // after a word, never before one: "m²", "Nº", "»", "…"
  Leading,   // before a word, never after one: "«", "¿", "“"
  Loose,     // between words only: "–", "½", "×"
  Control,
};

struct Classified {
  Role role = Role::Separator;
  bool upper = false;  // letters
};

Classified Classify(char16_t c) {
  if (c == u'\t') return {};
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return {Role::Control};
  if (IsAsciiLetter(c)) return {Role::Letter, c <= u'Z'};
  if (c == u'\'') return {Role::Joiner};
  if (c < 0x80) return {};
  if (IsLatin1Letter(c)) return {Role::Letter, c < 0xDF};
  switch (c) {
    case 0x0160:  // Š
    case 0x0152:  // Œ
    case 0x017D:  // Ž
    case 0x0178:  // Ÿ
      return {Role::Letter, true};
    case 0x0161:  // š
    case 0x0153:  // œ
    case 0x017E:  // ž
    case 0x0192:  // ƒ
      return {Role::Letter, false};
    case 0x2019:  // ’
    case 0x2018:  // ‘
    case 0x00B4:  // ´
    case 0x00B7:  // ·
      return {Role::Joiner};
    case 0x00B2:  // ²
    case 0x00B3:  // ³
    case 0x00B9:  // ¹
    case 0x00AE:  // ®
    case 0x00A9:  // ©
    case 0x2122:  // ™
    case 0x00B0:  // °
    case 0x00BA:  // º
    case 0x00AA:  // ª
    case 0x00BB:  // »
    case 0x203A:  // ›
    case 0x201D:  // ”
    case 0x2026:  // …
    case 0x2020:  // †
    case 0x2030:  // ‰
      return {Role::Trailing};
    case 0x00AB:  // «
    case 0x2039:  // ‹
    case 0x201C:  // “
    case 0x201E:  // „
    case 0x201A:  // ‚
    case 0x00BF:  // ¿
    case 0x00A1:  // ¡
      return {Role::Leading};
    case 0x00A0:  // no-break space
      return {};
    default:
      break;
  }
  // The other Latin-1 signs and Windows-1252's dashes, bullet, euro and the like.
  if (c <= 0xFF || (c >= 0x2013 && c <= 0x2022) || c == 0x20AC || c == 0x02C6 || c == 0x02DC)
    return {Role::Loose};
  return {};
}

// A word holding an accented letter: one case, or capitals each followed by a lower-case letter
// after an optional lower-case start ("Élan", "McÉlan", "eÉlan"); ß counts as a capital in a word
// of capitals ("STRAßE").
bool WordHasEuropeanCase(const std::u16string_view word, const std::vector<bool>& upper) {
  const size_t n = upper.size();
  bool allUpper = true, allLower = true;
  for (size_t i = 0; i < n; ++i) {
    allLower = allLower && !upper[i];
    allUpper = allUpper && (upper[i] || word[i] == 0xDF);
  }
  if (allUpper || allLower) return true;
  for (size_t i = 0; i < n; ++i)
    if (upper[i] && (i + 1 == n || upper[i + 1])) return false;
  return true;
}

}  // namespace

bool ReadsAsEuropeanWords(std::u16string_view text) {
  std::vector<bool> upper;
  size_t wordStart = 0;
  bool accented = false;
  auto endWord = [&](size_t end) {
    const bool ok =
        !accented || WordHasEuropeanCase(text.substr(wordStart, end - wordStart), upper);
    upper.clear();
    accented = false;
    return ok;
  };
  Role previous = Role::Separator;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const Classified k = Classify(c);
    if (k.role == Role::Control) return false;
    if (k.role == Role::Letter) {
      if (upper.empty()) wordStart = i;
      upper.push_back(k.upper);
      if (c >= 0x80) {
        accented = true;
        if (i >= 2 && text[i - 1] == c && text[i - 2] == c) return false;
      }
    } else if (!upper.empty() && !endWord(i)) {
      return false;
    }
    const bool next = i + 1 < text.size() && Classify(text[i + 1]).role == Role::Letter;
    const bool before = previous == Role::Letter;
    if (k.role == Role::Trailing && next) return false;
    if (k.role == Role::Leading && before) return false;
    if (k.role == Role::Loose && (before || next)) return false;
    previous = k.role;
  }
  return upper.empty() || endWord(text.size());
}
