#pragma once
// Text for a terminal: what a file name or a tag may hold that would steer the terminal, shown as
// an escape instead.

#include <string>
#include <string_view>

// The text as a terminal may be given it (a file name, a tag): each byte that is no well-formed
// UTF-8 as \xHH, a control character as \n, \t, \r, \xHH (C0 and DEL) or \u0085 (C1), and the
// marks that embed, override or isolate a writing direction as \u202E, so no name can move the
// cursor, change the terminal's state or reorder the line. A backslash stays as it is.
std::string TerminalText(std::string_view utf8);
// Text of many lines for a terminal (lyrics): each line as TerminalText shows it, the line feeds
// between them kept and a carriage return before one dropped.
std::string TerminalLines(std::string_view utf8);
