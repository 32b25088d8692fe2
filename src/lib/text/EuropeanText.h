#pragma once
// The mark of real European text among characters U+0000 to U+00FF: a Latin-1 letter (U+00C0 to
// U+00FF but × and ÷) directly beside an ASCII letter, as in "Jörg", "Café" or "CORAÇÃO". GBK bytes
// misread as Latin-1 hardly ever make that pattern, so text repair leaves such texts alone.

#include <string_view>

// Over UTF-16 units.
bool HasEuropeanLetterPair(std::u16string_view text);
// Over bytes read as Latin-1 characters.
bool HasEuropeanLetterPair(std::string_view latin1);

// Whether a text in the Western repertoire (ISO-8859-1 and the letters and punctuation
// Windows-1252 adds) reads as European words: every word holding an accented letter is written in
// one case, capitalised, or in two capitalised parts ("Öö", "ÄÖÜ", "Þór", "McÉlan"); a word of
// accented letters alone has at most two letters, or three capitals ("ÄÖÜ"); signs stand where
// European text puts them (an apostrophe inside a word, "´" or "·" only between two letters, "²"
// or "»" after a word, "«" or "¿" before one, "–" or "½" between words, never a sign inside a word
// as in "Ö½Ü", never two signs of different kinds together as in "±¾©"); a text of signs has a
// letter or digit too; no accented letter comes three times in a row. A control character fails;
// characters outside the repertoire separate words. GBK bytes read as Latin-1 ("ÄãºÃ" for 你好,
// "ÆßÀïÏã" for 七里香, "°²¾²" for 安静) almost never pass.
bool ReadsAsEuropeanWords(std::u16string_view text);
