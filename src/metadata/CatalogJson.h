#pragma once
// Readers of the catalogue's JSON text, scanning one artist object in place: each finds the first
// occurrence of the quoted key anywhere in the object and reads a string or an array of strings.

#include <string>
#include <string_view>
#include <vector>

// Reads the string whose opening quote is at text[pos] into out (UTF-8) and sets pos just past its
// closing quote. "\n", "\t", "\r" and "\uXXXX" are decoded (an escaped surrogate pair gives one
// character, a lone half U+FFFD); any other escaped character stands for itself. False when the
// closing quote is missing.
bool JsonReadString(std::string_view text, size_t& pos, std::string& out);
// "key": "value".
bool JsonStringField(std::string_view object, std::string_view key, std::string& out);
// "key": ["a", "b"]; an element that is not a string fails the whole field (out emptied).
bool JsonStringArrayField(std::string_view object, std::string_view key,
                          std::vector<std::string>& out);
