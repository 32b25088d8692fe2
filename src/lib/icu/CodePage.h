#pragma once
// Strict code-page conversions through ICU. "Strict" means any byte sequence that is invalid or
// unmapped in the code page makes the whole conversion fail (nothing is replaced), which is what
// the callers use to decide whether some bytes are text of that code page at all.
//
// Code pages are given by their Windows numbers (936 = GBK, 1252 = Western European, 65001 =
// UTF-8, ...). The "ANSI code page" is a process-wide setting standing in for the system's legacy
// code page: the one Windows gives the user's locale (936 for Chinese, 1251 for Russian, 1252 for
// Western languages...), unless set explicitly.

#include <string>
#include <string_view>

namespace zicu {

inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageWestern = 1252;
inline constexpr int kCodePageBig5 = 950;
inline constexpr int kCodePageUtf8 = 65001;

// Decodes bytes of the code page into UTF-16. False (and out untouched) when the code page is
// unknown or any byte sequence is invalid or unmapped. Empty input gives true and an empty text.
bool DecodeStrict(int codePage, std::string_view bytes, std::u16string& out);

// Encodes UTF-16 text into the code page. False (and out untouched) when the code page is unknown
// or any character has no mapping (no substitution characters are ever written).
bool EncodeStrict(int codePage, std::u16string_view text, std::string& out);

// Shorthands for the two code pages the tag and ZIP code try.
bool DecodeGbkStrict(std::string_view bytes, std::u16string& out);
bool DecodeAnsiStrict(std::string_view bytes, std::u16string& out);

// The process-wide ANSI code page. Thread-safe.
int AnsiCodePage();
// Sets it (0 goes back to the locale default). Unknown code pages are accepted but then every
// conversion through them fails.
void SetAnsiCodePage(int codePage);
// The default derived from a locale name such as "zh_CN.UTF-8", as Windows maps a language to its
// legacy code page: 936 for Chinese, 950 for Chinese of Taiwan, Hong Kong and Macao, 1250 for
// Central European languages, 1251 Cyrillic, 1253 Greek, 1254 Turkish, 1255 Hebrew, 1256 Arabic,
// 1257 Baltic, 1258 Vietnamese, 874 Thai, 932 Japanese, 949 Korean; 1252 for the rest.
int DefaultAnsiCodePageForLocale(std::string_view localeName);

// True when ICU knows a converter for the code page.
bool IsCodePageSupported(int codePage);

}  // namespace zicu
