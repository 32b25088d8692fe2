#pragma once
// Latin transcription of names, so that Latin, Chinese and Japanese names sort together, get an
// index letter and can be found by typing Latin letters: kana become romaji, Chinese characters
// toneless pinyin (one reading each, from a fixed table), Latin letters and digits stay, a Latin
// letter with a diacritic as its plain letter ('ü' as "u", 'ß' as "ss"). Pure functions over
// constant tables; any thread.

#include <string>
#include <string_view>

struct RomanizedText {
  std::u16string text;      // the transcription: lower-case ASCII letters and digits only
  std::u16string initials;  // first letter of every syllable, and every Latin letter (plain)
};

RomanizedText RomanizeForSort(std::u16string_view s);
// The same into out, reusing its buffers (for callers that transcribe many texts in a row).
void RomanizeInto(std::u16string_view s, RomanizedText& out);
// RomanizeInto for a search by beginning: gives up as soon as neither the transcription nor the
// initials can begin with prefix any more (false, out partial); true with out complete.
bool RomanizeWhilePrefix(std::u16string_view s, std::u16string_view prefix, RomanizedText& out);
// The transcription, or the name lowered unit by unit when nothing transcribes or its first letter
// or digit does not (a Cyrillic, Greek, Hebrew or Arabic name sorts by its own letters, under its
// index letter, whatever Latin words or digits it holds).
std::u16string SortKeyOf(std::u16string_view name);
// The upper-cased first letter of the transcription, else the first non-space unit upper-cased;
// 0 for an empty or all-space name.
char16_t IndexLetterOf(std::u16string_view name);

// The toneless pinyin syllable of a Chinese character U+4E00..U+9FFF; empty when it has none.
std::string_view PinyinOf(char16_t c);
