#pragma once
// The reading rule of the pinyin table: a Chinese character's Latin transcription as ICU's
// "Han-Latin" transform gives it, reduced to a toneless ASCII syllable.

#include <string>
#include <string_view>

// The toneless syllable of a transform result: lower-cased, tone marks removed after canonical
// decomposition, u with diaeresis written v. Empty when the result is not one ASCII syllable
// (the transform left the character as it was).
std::string TonelessSyllable(std::u16string_view transcription);
