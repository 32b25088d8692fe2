#include "lib/text/EuropeanText.h"

#include <type_traits>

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
