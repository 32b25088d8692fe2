#pragma once
// Text helpers of the whole program: the UTF-8 <-> UTF-16 conversions (one implementation, in
// lib/text) and the ICU-backed case mapping and character classes.

#include <string>
#include <string_view>

#include "lib/text/Utf.h"

// Case mapping (locale-independent, full mappings).
std::u16string ToLowerWide(std::u16string_view text);
std::u16string ToUpperWide(std::u16string_view text);
// Full case folding: two texts compare equal ignoring case exactly when their folds are equal.
std::u16string FoldCaseWide(std::u16string_view text);
// Case-insensitive comparison by full case folding: <0, 0, >0.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// Character classes of one code point.
bool IsSpaceChar(char32_t c);
bool IsAlphaChar(char32_t c);
bool IsDigitChar(char32_t c);

// One UTF-16 code unit lowered, upper-cased or classed on its own (a surrogate stays as it is and
// is no space): the per-unit mappings that the sort and match keys are defined by.
char16_t LowerUnit(char16_t c);
char16_t UpperUnit(char16_t c);
bool IsSpaceUnit(char16_t c);
