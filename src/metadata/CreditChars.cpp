/*
 * Sorts single UTF-16 code units into the classes used by the title and credit rules, and trims
 * text by them. The classes nest: joiners include the credit separators, which include wide
 * whitespace, so a character added to an inner class also changes the outer ones. Letter and digit
 * tests answer ASCII directly and leave the rest to the project's shared character functions.
 */
#include "metadata/CreditChars.h"

#include "foundation/Text.h"
#include "media/LocationText.h"
#include "metadata/LocationTitles.h"

namespace CreditChars {

// Blank text gives an empty view, as the first loop then runs up to the end.
std::u16string_view TrimView(std::u16string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsTitleSpace(text[b])) ++b;
  while (e > b && IsTitleSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::u16string Trim(std::u16string_view text) { return TrimWhitespace(std::u16string(text)); }

bool IsWideSpace(char16_t c) { return MediaSource::IsWideSpace(c); }

bool IsWideAlpha(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  // Half of a surrogate pair is no character by itself, so it never counts as a letter.
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return IsAlphaChar(c);
}

bool IsWideDigit(char16_t c) {
  if (c < 0x80) return IsAsciiDigit(c);
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return IsDigitChar(c);
}

char16_t Lower(char16_t c) { return MediaSource::LowerChar(c); }

std::u16string LowerText(std::u16string_view text) { return MediaSource::ToLowerText(text); }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return MediaSource::EqualsNoCase(a, b);
}

bool IsCreditSeparatorChar(char16_t c) {
  switch (c) {
    case u'(':
    case u')':
    case u'-':
    case u'.':
    case u'/':
    case u'[':
    case u']':
    case u'_':
    case u'|':
    case 0x00B7:  // middle dot
    case 0x2013:  // en dash
    case 0x2014:  // em dash
    case 0x3010:  // 【
    case 0x3011:  // 】
    case 0xFF08:  // （
    case 0xFF09:  // ）
    case 0xFF0D:  // fullwidth hyphen-minus
    case 0xFF5C:  // fullwidth vertical line
      return true;
    default:
      return IsWideSpace(c);
  }
}

bool IsJoinerChar(char16_t c) {
  switch (c) {
    case u'&':
    case u'*':
    case u'+':
    case u';':
    case 0xFF06:  // ＆
    case 0xFF0B:  // ＋
    case 0xFF1B:  // ；
    case 0x00D7:  // ×
    case 0x3001:  // 、
      return true;
    default:
      return IsCreditSeparatorChar(c);
  }
}

// Upper-case letters pass through IsWideAlpha, so callers need not lower-case the text first.
bool IsNameChar(char16_t c) {
  return IsAsciiLower(c) || IsAsciiDigit(c) || IsCjkChar(c) || IsWideAlpha(c);
}

}  // namespace CreditChars
