#pragma once
// JSON string escaping for the program's own UTF-8 files (playlists, session). Multi-byte UTF-8
// passes through unchanged; only control bytes, the quote and the backslash are escaped.

#include <string>
#include <string_view>

#include "foundation/JsonEscape.h"

std::string JsonEscapeUtf8(std::string_view utf8);
// Appends the escaped form of utf8 to out (no allocation beyond out's growth).
void AppendJsonEscapedUtf8(std::string& out, std::string_view utf8);
// Appends the escaped UTF-8 of a wide text in one pass: the bytes AppendJsonEscapedUtf8 makes of
// its UTF-8 (an unpaired surrogate as U+FFFD), without the intermediate text.
void AppendJsonEscapedWide(std::string& out, std::u16string_view text);
// Appends the escaped form of a path: its UTF-8 escaped with the control forms given, except that a
// raw byte of a name that is not UTF-8 (a lone U+DC80..U+DCFF, lib/text/PathBytes.h) is written as
// the escape of its surrogate ("\\udce9"), so the file stays UTF-8 and PathFromJsonString of the
// decoded string gives the path back.
void AppendJsonEscapedPath(std::string& out, std::u16string_view path,
                           JsonControlEscape controls = JsonControlEscape::Unicode);
std::string JsonEscapePath(std::u16string_view path,
                           JsonControlEscape controls = JsonControlEscape::Unicode);
