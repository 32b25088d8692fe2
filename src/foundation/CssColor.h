#pragma once
// CSS colour texts of skin stylesheets and font schemes: "#rgb", "#rgba", "#rrggbb", "#rrggbbaa",
// "rgb(r, g, b)" and "rgba(r, g, b, a)".

#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses text into a colour 0x00BBGGRR (red in the low byte) and, when alpha is not null, an alpha
// byte (255 when the text has none). On failure returns false and leaves both outputs unchanged.
bool ParseCssColor(std::string_view text, uint32_t* color, uint8_t* alpha = nullptr);

// Reads one decimal number (optional sign, digits with an optional fraction and exponent, "C"
// notation whatever the locale) after any white space from *pos, and moves *pos past it. False
// when no number starts there; *pos and *out are then unchanged.
bool ReadCssNumber(std::string_view text, size_t* pos, double* out);
