#pragma once
// UTF-8 <-> UTF-16 conversion. The program's wide text is std::u16string; UTF-8 std::string is used
// at the edges (files, databases, FFmpeg, logs). Invalid input never fails: each bad sequence
// becomes U+FFFD.

#include <string>
#include <string_view>

std::u16string Utf8ToWide(std::string_view utf8);
// The same into a caller's buffer (its storage is reused).
void Utf8ToWideInto(std::string_view utf8, std::u16string& out);
std::string WideToUtf8(std::u16string_view wide);
// Whether the bytes are well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF,
// no sequence cut short (what a strict decoder accepts).
bool IsWellFormedUtf8(std::string_view utf8);
// Appends one code point (at most U+10FFFF) as one to four UTF-8 bytes.
void AppendUtf8CodePoint(std::string& out, char32_t cp);
// Appends the UTF-8 form of wide to out (no temporary string).
void AppendWideAsUtf8(std::string& out, std::u16string_view wide);
