#pragma once
// Scanners for the JSON replies of the web services, without an object model: find a quoted key
// anywhere in a text, read the string, object or array value after it, and skip values while
// keeping track of nesting and string escapes. Positions are byte offsets into the UTF-8 text.
// Distinct from foundation/JsonScan, which reads our own settings files by other rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ServiceJson {

// Finds the first "name" in text order that is followed (after white space) by a colon, at any
// depth; pos receives the position after the colon and the white space after it.
bool FindKey(std::string_view text, const char* name, size_t& pos);

// The position just after the value that starts at pos (after white space): a string, an object
// or array (nesting counted, strings inside skipped), or a scalar up to ",", "}", "]" or white
// space. The end of the text when the value does not end.
size_t SkipValue(std::string_view text, size_t pos);

// The object starting at pos (after white space), from "{" to its closing "}"; false when there is
// no object there.
bool ObjectAt(std::string_view text, size_t pos, std::string& out);

// The unescaped string value of the first key name; false for a missing key, null or a value
// that is not a string. True with an empty out for "".
bool GetString(std::string_view text, const char* name, std::string& out);

// The objects of the array value of the first key name, in order (other elements are skipped);
// true when at least one was found.
bool GetObjectArray(std::string_view text, const char* name, std::vector<std::string>& out);

// Decodes the escapes of a string value: \n \r \t, \uXXXX (a surrogate pair combined into one
// code point, a lone surrogate as U+FFFD), any other escaped byte as itself. A "\u" without four
// hexadecimal digits gives the letter u.
std::string Unescape(std::string_view text);

// Appends the UTF-8 form of a code point (1 to 4 bytes).
void AppendUtf8(std::string& out, uint32_t codePoint);

}  // namespace ServiceJson
