#pragma once
// The value forms of skin stylesheets: trimming, comments, integers, boxes, integer lists, urls,
// quotes, font families, token lists and number pairs, beside the colours of foundation's
// CssColor. Texts are UTF-8 bytes; white space and case rules are ASCII only, numbers read the
// same under every locale. An out-argument of a helper that returns false is left as it was.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CssColor.h"

// The text without leading and trailing white space.
std::string TrimCssText(std::string_view text);
// The text without its "/* ... */" comments; a comment without its end runs to the end of the text.
// Quotes do not protect a comment opener.
std::string StripCssComments(std::string_view text);

// A base-10 integer with an optional sign; what follows the digits is ignored ("12px" is 12,
// "7.9" is 7). False when no digit was read. Values beyond 32 bits saturate.
bool ParseCssInt(std::string_view text, int32_t* out);
// One to four integers in CSS shorthand order (top, right, bottom, left).
bool ParseCssBox(std::string_view text, int32_t* top, int32_t* right, int32_t* bottom,
                 int32_t* left);
// Integers separated by white space and commas. The list is emptied first and again on failure;
// a blank text gives true with an empty list.
bool ParseCssIntList(std::string_view text, std::vector<int32_t>* out);
// The path inside "url(" ... ")" (quotes removed, trimmed); empty unless the text starts with
// "url(" in any case.
std::string ParseCssUrl(std::string_view text);
// The trimmed text without one pair of enclosing quotes of the same kind.
std::string StripCssQuotes(std::string_view text);
// The first family name of a font-family value, unquoted, as UTF-16; with url given, the path of
// a "url(" in the value (emptied first).
std::u16string ParseFontFamily(std::string_view text, std::string* url = nullptr);
// The distinct words separated by white space, commas and semicolons, in order of first
// appearance (exact comparison).
std::vector<std::string> ParseCssTokenList(std::string_view text);
// One or two numbers (separated by white space or a comma) clamped to 0..1; a missing second
// number equals the first. False when no number starts the text; NaN and the infinities count as
// no number.
bool ParseCssFloatPair(std::string_view text, float* first, float* second);
