#pragma once
// Scanners that read one value of a JSON text without building a document: each finds the first
// occurrence of the quoted key anywhere in the text (nesting is not tracked) and reads the value
// after it. A caller that needs the fields of one object first cuts it out with
// JsonFindObjectArray. All return false for "not found"; none throws.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Escapes the double quote, the backslash, TAB, LF and CR (as \t, \n, \r) and every other control
// byte (as \u00XX); every byte from 0x20 up is copied.
std::string JsonEscapeBasic(std::string_view text);

// A leading UTF-8 byte-order mark, as some editors save one, is no part of the JSON text:
// JsonIsWellFormedObject and JsonMembers pass over it, and the stores' readers drop it.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
std::string_view JsonSkipByteOrderMark(std::string_view text);

bool JsonFindBool(std::string_view text, const char* key, bool& out);
bool JsonFindInt(std::string_view text, const char* key, int32_t& out);
bool JsonFindString(std::string_view text, const char* key, std::string& out);
// out is emptied first; on a fault it keeps the elements read before it.
bool JsonFindStringArray(std::string_view text, const char* key, std::vector<std::string>& out);
// The raw text of each object of the array, braces included. out is emptied first.
bool JsonFindObjectArray(std::string_view text, const char* key, std::vector<std::string>& out);

// Whether the text is one well-formed JSON object (white space around it, and a byte-order mark
// before it, allowed). Nesting deeper than 256 levels counts as malformed.
bool JsonIsWellFormedObject(std::string_view text);

// The members of a text's top-level object, found in one pass: each key (as written between its
// quotes) with its member text, from the key's opening quote to the end of its value, which the
// scanners above read with the same key at the cost of that member alone. A key met twice keeps
// its first member. Reading stops at the first fault and keeps the members before it; a text that
// is no object has none.
class JsonMembers {
 public:
  explicit JsonMembers(std::string_view text);
  // The member's text; empty when the object has no such key.
  std::string_view Find(std::string_view key) const;
  size_t Size() const { return members_.size(); }

 private:
  std::unordered_map<std::string_view, std::string_view> members_;
};
