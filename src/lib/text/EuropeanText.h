#pragma once
// The mark of real European text among characters U+0000 to U+00FF: a Latin-1 letter (U+00C0 to
// U+00FF but × and ÷) directly beside an ASCII letter, as in "Jörg", "Café" or "CORAÇÃO". GBK bytes
// misread as Latin-1 hardly ever make that pattern, so text repair leaves such texts alone.

#include <string_view>

// Over UTF-16 units.
bool HasEuropeanLetterPair(std::u16string_view text);
// Over bytes read as Latin-1 characters.
bool HasEuropeanLetterPair(std::string_view latin1);
