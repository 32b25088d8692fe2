#pragma once
// The forgiving text match of the track-list filter: a find text matches a text that contains it
// (ignoring case), whose Latin transcription or initials contain it ("zjl" finds 周杰伦), or that
// holds it with one letter wrong, missing or extra ("beatls" finds "The Beatles"). Pure functions;
// any thread.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Romanization.h"

// False when either is empty.
bool MatchesSearchText(std::u16string_view text, std::u16string_view query);
// The query (2 units or more) lies in the text within one edit: the whole text, one of its Latin
// words, or (texts of up to kFuzzyWindowLimit units) any stretch of it.
bool FuzzyContains(std::u16string_view text, std::u16string_view query);
// The edit distance of a and b when it is 0 or 1; 2 for anything larger.
int BoundedEditDistance(std::u16string_view a, std::u16string_view b);
// The words of a text: runs of ASCII letters and digits (lowered), and each kana and each Chinese
// character with a reading on its own.
std::vector<std::u16string> SplitSearchTokens(std::u16string_view text);

// Texts longer than this are not searched stretch by stretch, only word by word.
inline constexpr size_t kFuzzyWindowLimit = 64;
