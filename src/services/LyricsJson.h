#pragma once
// The small JSON readers of the online lyrics sources. They look for the first occurrence of a key
// anywhere in the text, which is all these replies need; they are no general JSON parser.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The raw string value of the first occurrence of "key": the bytes between its quotes with escapes
// untranslated, or "null" for a null value. False when the key is missing or its value is neither.
bool LyricsJsonRawString(std::string_view json, std::string_view key, std::string& raw);

// The first "id" value (a number, or a number in quotes).
bool LyricsJsonId(std::string_view json, int64_t& id);

// The first object at or after start, from its "{" to the matching "}" (braces in strings count).
// next receives the position after the object.
bool LyricsJsonObjectAt(std::string_view json, size_t start, std::string& object,
                        size_t* next = nullptr);

// Translates the escapes of a raw string value into UTF-8 (surrogate pairs combined).
std::string LyricsJsonUnescape(std::string_view raw);
