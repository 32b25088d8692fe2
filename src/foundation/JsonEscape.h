#pragma once
// The one JSON string escaper behind the program's writers. The quote and the backslash are always
// escaped, TAB, LF and CR as \t, \n, \r unless every control byte becomes \u00XX; bytes from 0x20
// up (multi-byte UTF-8 included) are copied. The files differ only in what they do with the other
// control bytes, which the caller chooses.

#include <string>
#include <string_view>

enum class JsonControlEscape {
  Copy,        // other control bytes are copied as they are
  Unicode,     // other control bytes become \u00XX
  ShortForms,  // backspace and form feed become \b and \f, the rest \u00XX
  UnicodeAll,  // every control byte, TAB, LF and CR included, becomes \u00XX
};

void AppendJsonEscaped(std::string& out, std::string_view text, JsonControlEscape controls);
