#pragma once
// Scanners of session.json. Each fetches one value by searching the text for its quoted key; the
// first occurrence anywhere counts, so nested objects are cut out first and scanned on their own.
// Numbers are read in the "C" notation whatever the process locale is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LibraryFilter;

namespace SessionJson {

// Locale-independent forms of the C library's number readers. Each reads at the start of text
// (after leading white space), stores the value and returns the count of bytes used, 0 when no
// number was read (value then 0).
size_t ParseLong(std::string_view text, int64_t& value);   // strtol/strtoll, base 10
size_t ParseDouble(std::string_view text, double& value);  // strtod

// Position just after the quoted key's first occurrence; npos when absent.
size_t FindKeyEnd(std::string_view text, std::string_view key);
// Position just after the first ':' following the key; npos when key or colon are missing.
size_t FindValue(std::string_view text, std::string_view key);

bool FindInt(std::string_view text, std::string_view key, int32_t& out);
bool FindDouble(std::string_view text, std::string_view key, double& out);
bool FindFloat(std::string_view text, std::string_view key, float& out);
bool FindBool(std::string_view text, std::string_view key, bool& out);
bool FindString(std::string_view text, std::string_view key, std::string& out);
bool FindStringArray(std::string_view text, std::string_view key, std::vector<std::string>& out);
bool FindIntArray(std::string_view text, std::string_view key, std::vector<int32_t>& out);
bool FindFloatArray(std::string_view text, std::string_view key, std::vector<float>& out);
// The object that begins at the first '{' at or after start: positions of its '{' and of the '}'
// that closes it. Braces inside quoted strings are not counted.
bool FindObjectSpan(std::string_view text, size_t start, size_t& open, size_t& close);

// Position just after the closing quote of the quoted string that opens at text[open]; npos when
// the text ends first. Backslash escapes are skipped.
size_t SkipQuoted(std::string_view text, size_t open);
// Position of the first c at or after pos that is outside quoted strings; npos when none.
size_t FindOutsideStrings(std::string_view text, char c, size_t pos);
// Decodes the escapes of a raw quoted body as FindString does.
std::string DecodeString(std::string_view raw);

// Writes one list of the play filter (",\n" before every list but the first) and clears first.
void WriteStringList(std::string& out, bool& first, std::string_view name,
                     const std::vector<std::string>& values);
// Reads the "libraryPlayFilter" object into filter (all lists emptied first).
void ReadLibraryFilter(std::string_view text, LibraryFilter& filter);

// Appends a number as a text stream does by default: %g with six significant digits, '.' point.
void AppendNumber(std::string& out, double value);

}  // namespace SessionJson
