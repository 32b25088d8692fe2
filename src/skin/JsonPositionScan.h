#pragma once
// The scanners of layout.json and atlas.json: values are found by searching the text for quoted
// keys from a position onward, not by parsing JSON. Every read stays inside the text, also for
// truncated files and keys without values. A value is a decimal integer with an optional sign,
// read as a 32-bit C long would be (beyond the range it stays at the nearest limit).

#include <cstddef>
#include <cstdint>
#include <string_view>

// The position of the first "name" (with its quotes) at or after from, or npos.
size_t FindQuotedName(std::string_view text, size_t from, std::string_view name);

// Finds the quoted key at or after from, then the first ':' after it, skips white space and reads
// an integer. Once the colon is found the target is written: the value, or 0 when no digit
// follows (the result is then false). Without the key or the colon nothing is written.
bool FindJsonIntAfter(std::string_view text, size_t from, std::string_view key, int32_t& out);
