#pragma once
// The one JSON string escaper behind the program's writers, and the one decoder of escapes behind
// their readers. The quote and the backslash are always escaped, TAB, LF and CR as \t, \n, \r
// unless every control byte becomes \u00XX; bytes from 0x20 up (multi-byte UTF-8 included) are
// copied. Every control byte is escaped in one form or another, so that each text written is
// well-formed JSON whatever it holds (a zero byte read from a damaged file included); the files
// differ only in the form the caller chooses. The decoder reads every form, so each text written
// reads back as it was.

#include <string>
#include <string_view>

enum class JsonControlEscape {
  Unicode,     // other control bytes become \u00XX
  ShortForms,  // backspace and form feed become \b and \f, the rest \u00XX
  UnicodeAll,  // every control byte, TAB, LF and CR included, becomes \u00XX
};

void AppendJsonEscaped(std::string& out, std::string_view text, JsonControlEscape controls);

// Decodes the escape that begins at text[i] (a backslash with at least one byte after it) onto out
// and returns the index after it. n, r, t, b and f give LF, CR, TAB, backspace and form feed; u
// with four hexadecimal digits gives that code unit in UTF-8 (a surrogate half on its own; 0 a
// zero byte), u without them the letter u; any other byte stands for itself (quote, backslash,
// slash).
size_t AppendJsonUnescaped(std::string& out, std::string_view text, size_t i);
