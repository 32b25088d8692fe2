#include "lib/text/EuropeanText.h"

#include <string>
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
  Joiner,    // an apostrophe: inside a word too ("Don’t", "l'été")
  Inner,     // an acute accent or middle dot: between two letters of one word only ("l·l")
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
      return {Role::Joiner};
    case 0x00B4:  // ´
    case 0x00B7:  // ·
      return {Role::Inner};
    case 0x00B2:  // ²
    case 0x00B3:  // ³
    case 0x00B9:  // ¹
    case 0x00AE:  // ®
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

// A word holding an accented letter: one case, capitalised, or two capitalised parts the second of
// which has at least three letters ("Élan", "McÉlan", "eÉlan"); ß counts as a capital in a word
// of capitals ("STRAßE"). A word of accented letters only is short: one or two letters ("Öö",
// "Þú"), or three capitals ("ÄÖÜ"); a longer one is no European word ("ÆßÀïÏã" is 七里香 in GBK).
bool WordHasEuropeanCase(const std::u16string_view word, const std::vector<bool>& upper,
                         bool asciiLetter) {
  const size_t n = upper.size();
  bool allUpper = true, allLower = true;
  for (size_t i = 0; i < n; ++i) {
    allLower = allLower && !upper[i];
    allUpper = allUpper && (upper[i] || word[i] == 0xDF);
  }
  if (!asciiLetter && n > 2 && !(allUpper && n == 3)) return false;
  if (allUpper || allLower) return true;
  size_t capitals = 0, lastCapital = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!upper[i]) continue;
    if (i + 1 == n || upper[i + 1]) return false;
    ++capitals;
    lastCapital = i;
  }
  return capitals == 1 || (capitals == 2 && upper[0] && n - lastCapital >= 3);
}

bool IsSign(Role r) { return r == Role::Trailing || r == Role::Leading || r == Role::Loose; }

}  // namespace

bool ReadsAsEuropeanWords(std::u16string_view text) {
  std::vector<bool> upper;
  std::u16string word;  // the letters of the word going on, inner signs left out
  bool accented = false, asciiLetter = false, letterOrDigit = false, sign = false;
  auto endWord = [&]() {
    const bool ok = !accented || WordHasEuropeanCase(word, upper, asciiLetter);
    upper.clear();
    word.clear();
    accented = asciiLetter = false;
    return ok;
  };
  auto roleAt = [&](size_t i) {
    return i < text.size() ? Classify(text[i]).role : Role::Separator;
  };
  Role previous = Role::Separator;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const Classified k = Classify(c);
    const Role next = roleAt(i + 1);
    if (k.role == Role::Control) return false;
    if (c < 0x80 && ((c >= u'0' && c <= u'9') || k.role == Role::Letter)) letterOrDigit = true;
    if (k.role == Role::Letter) {
      letterOrDigit = true;
      word.push_back(c);
      upper.push_back(k.upper);
      if (c >= 0x80) {
        accented = true;
        if (i >= 2 && text[i - 1] == c && text[i - 2] == c) return false;
      } else {
        asciiLetter = true;
      }
    } else if (k.role == Role::Inner) {
      // Inside a word only: the word goes on after it.
      if (previous != Role::Letter || next != Role::Letter) return false;
    } else if (!upper.empty() && !endWord()) {
      return false;
    }
    if (IsSign(k.role)) {
      sign = true;
      const bool before = previous == Role::Letter;
      const bool after = next == Role::Letter;
      // Signs of a kind stand together ("…»", "®™"); other signs never touch one another.
      if (IsSign(next) && next != k.role) return false;
      if (k.role == Role::Loose && (before || after || IsSign(next))) return false;
      // A closing quote may stand after a space ("« Ça »"); other trailing signs follow a word.
      const bool quote = c == 0x00BB || c == 0x203A || c == 0x201D;
      if (k.role == Role::Trailing && (after || i == 0 || (text[i - 1] == u' ' && !quote)))
        return false;
      if (k.role == Role::Leading && (before || i + 1 == text.size())) return false;
    }
    previous = k.role;
  }
  if (sign && !letterOrDigit) return false;  // signs only: "°²¾²" is 安静 in GBK
  return upper.empty() || endWord();
}
