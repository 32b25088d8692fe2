#pragma once
// Numbers in tag texts: track numbers read the way the C runtime's atoi reads them, and ratings on
// the scales other programs use, turned into stars.

#include <string_view>

// The decimal number at the start of the text (leading blanks and a sign allowed, 0 without
// digits, clamped to the int range), as atoi / _wtoi read it: "3/12" gives 3.
int LeadingDecimal(std::u16string_view text);
int LeadingDecimal(std::string_view text);

// Stars 1 to 5 of a rating text, 0 for none: a whole number up to 5 is stars (most taggers write
// whole stars), a number with a decimal point up to 1 (1.000001) a fraction, up to 5 stars, up to
// 100 a percentage (divided by 20) and, when allowed, up to 255 a byte (× 5 / 255); the stars are
// rounded and never below 1 once the number is above 0. Unparsable text, 0 or less and larger
// numbers give 0.
int StarsFromRatingText(std::string_view text, bool allowByteScale);
// Stars 1 to 5 of a fraction 0 to 1 (FMPS_RATING), 0 for none or anything else.
int StarsFromFraction(std::string_view text);
