#pragma once
// Character and path-text rules shared by the track-location functions: case folding and white
// space as the system's wide-character classification has them, and the path rules for a file
// name part and an extension.

#include <string>
#include <string_view>

namespace MediaSource {

// towlower / towupper of one UTF-16 unit (simple case mapping; surrogates unchanged).
char16_t LowerChar(char16_t c);
char16_t UpperChar(char16_t c);
std::u16string ToLowerText(std::u16string_view text);
// iswspace.
bool IsWideSpace(char16_t c);
// Case-insensitive comparisons (simple case folding, like _wcsicmp / _wcsnicmp).
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);
// ASCII-only variants for byte texts.
bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix);

// The last separator of a path: its last '/' (a '\' is a letter of a Linux name), or in a Windows
// form (a drive "C:" or "\\" first) its last '/' or '\'; npos when there is none.
size_t LastPathSeparator(std::u16string_view path);
// The file name part of a path: the last element after LastPathSeparator, not counting a drive
// ("C:") or a root. Empty when the path ends with a separator or is a drive alone.
std::u16string_view FileNamePart(std::u16string_view path);
// The extension of a path by the path rules: from the file name's last '.', a '.' in the first
// position not counting; "." and ".." have none; a name ending in '.' has the extension ".".
std::u16string_view PathExtension(std::u16string_view path);

}  // namespace MediaSource
