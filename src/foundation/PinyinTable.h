#pragma once
// The toneless pinyin reading of every character U+4E00..U+9FFF (generated data, see
// tools/pinyin-table): kPinyinIndex holds, per code point from kPinyinFirst, 0 for no reading or
// the 1-based number of its syllable in kPinyinSyllables. Syllables are lower-case ASCII, with
// u-diaeresis written v, numbered in the order they first occur.

#include <cstddef>
#include <cstdint>

inline constexpr char16_t kPinyinFirst = u'\u4E00';
inline constexpr char16_t kPinyinLast = u'\u9FFF';
inline constexpr size_t kPinyinIndexCount = kPinyinLast - kPinyinFirst + 1;
extern const size_t kPinyinSyllableCount;
extern const char* const kPinyinSyllables[];
extern const uint16_t kPinyinIndex[kPinyinIndexCount];
