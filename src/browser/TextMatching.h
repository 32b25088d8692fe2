#pragma once
// Text matching of the lists: the key a name sorts by and whether a find text matches a text.
// These are the plain forms (no romanisation of CJK names yet): a name sorts as it is written,
// and a find text matches a text that contains it, both lower-cased. Any thread.

#include <string>
#include <string_view>

// The key a list name sorts by.
std::u16string SortKeyOf(std::u16string_view name);
// True when the text contains the find text, ignoring case; an empty find text matches all.
bool MatchesSearchText(std::u16string_view text, std::u16string_view findText);
