#pragma once
// Single-code-unit classes of the title and credit rules, and the whitespace trim they share.
// All are locale-free (the project's character functions) and safe on any thread.

#include <string>
#include <string_view>

namespace CreditChars {

// Tab, line feed, carriage return, space and U+3000: the whitespace of the title rules.
constexpr bool IsTitleSpace(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == 0x3000;
}
// The text without leading and trailing title whitespace, as a view into it (TrimWhitespace
// without a copy).
std::u16string_view TrimView(std::u16string_view text);
std::u16string Trim(std::u16string_view text);

// Han, kana, Hangul syllables and halfwidth katakana.
constexpr bool IsCjkChar(char16_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFF66 && c <= 0xFF9D);
}
// A fullwidth form U+FF01..U+FF5E becomes its ASCII character; others are unchanged.
constexpr char16_t FoldFullwidth(char16_t c) {
  return (c >= 0xFF01 && c <= 0xFF5E) ? static_cast<char16_t>(c - 0xFEE0) : c;
}
constexpr bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
constexpr bool IsAsciiLower(char16_t c) { return c >= u'a' && c <= u'z'; }
constexpr bool IsDash(char16_t c) { return c == u'-' || c == 0x2013 || c == 0x2014 || c == 0xFF0D; }

// iswspace, iswalpha, iswdigit and towlower of one code unit.
bool IsWideSpace(char16_t c);
bool IsWideAlpha(char16_t c);
bool IsWideDigit(char16_t c);
char16_t Lower(char16_t c);
std::u16string LowerText(std::u16string_view text);
// _wcsicmp equality.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// Whitespace and the bracket, dash, dot, slash, bar and underscore characters that frame names.
bool IsCreditSeparatorChar(char16_t c);
// Separator characters and the characters that join names ("&", "+", ";", "、" ...).
bool IsJoinerChar(char16_t c);
// A code unit that may continue a name: ASCII lower-case letter or digit, CJK, or a letter.
bool IsNameChar(char16_t c);

}  // namespace CreditChars
