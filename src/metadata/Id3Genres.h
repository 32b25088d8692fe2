#pragma once
// The 148 genre names of the ID3v1 genre byte.

#include <string_view>

inline constexpr int kId3GenreCount = 148;
inline constexpr int kNoId3Genre = 255;

// The name of a genre byte, "" outside 0 to 147.
std::u16string_view Id3GenreName(int index);

// The genre byte of a text: "(17)..." by its number, else the name compared without case; 255 when
// empty or unknown.
int Id3GenreIndex(std::u16string_view genre);

// The genre number of a text that starts with "(" and a digit ("(17)Rock" gives 17), -1 when it
// does not or the number is not 0 to 147.
int ParenthesisedGenreNumber(std::u16string_view text);
