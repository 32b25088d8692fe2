/*
 * Maps, folds, compares and classifies UTF-16 text through ICU. The whole-text mappings share
 * MapCase, which handles the buffer and the retry, and differ only in the ICU call they pass.
 * CompareNoCase uses the same fold option as FoldCaseWide. The per-unit mappings see no neighbours
 * and always give one unit back.
 */
#include "foundation/Text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace {

template <typename Fn>
std::u16string MapCase(std::u16string_view text, Fn fn) {
  if (text.empty()) return {};
  std::u16string out(text.size(), u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = fn(out.data(), static_cast<int32_t>(out.size()), text, &status);
    // ICU reports the full length needed, so the second pass fits: "ß" upper-cased has room for 1,
    // gets n = 2, then yields "SS".
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), u'\0');
      continue;
    }
    // A result that exactly fills the buffer gives only a not-terminated warning, which U_FAILURE
    // lets through.
    if (U_FAILURE(status)) return std::u16string(text);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::u16string(text);
}

}  // namespace

std::u16string ToLowerWide(std::u16string_view text) {
  return MapCase(text, [](char16_t* dst, int32_t cap, std::u16string_view src, UErrorCode* st) {
    return u_strToLower(dst, cap, src.data(), static_cast<int32_t>(src.size()), "", st);
  });
}

std::u16string ToUpperWide(std::u16string_view text) {
  return MapCase(text, [](char16_t* dst, int32_t cap, std::u16string_view src, UErrorCode* st) {
    return u_strToUpper(dst, cap, src.data(), static_cast<int32_t>(src.size()), "", st);
  });
}

std::u16string FoldCaseWide(std::u16string_view text) {
  return MapCase(text, [](char16_t* dst, int32_t cap, std::u16string_view src, UErrorCode* st) {
    return u_strFoldCase(dst, cap, src.data(), static_cast<int32_t>(src.size()),
                         U_FOLD_CASE_DEFAULT, st);
  });
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t r = u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                     static_cast<int32_t>(b.size()), U_FOLD_CASE_DEFAULT, &status);
  // If ICU fails, the order falls back to plain code units, where case counts.
  return U_FAILURE(status) ? a.compare(b) : r;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }

bool IsSpaceChar(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool IsAlphaChar(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

bool IsDigitChar(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }

char16_t LowerUnit(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
  const UChar32 r = u_tolower(c);
  // A mapping beyond one unit can't be returned, so c stays.
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

char16_t UpperUnit(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
  const UChar32 r = u_toupper(c);
  return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

// u_isspace also accepts the separators U+001C to U+001F, which IsSpaceChar's White_Space property
// leaves out.
bool IsSpaceUnit(char16_t c) { return !U16_IS_SURROGATE(c) && u_isspace(c); }
