#pragma once
// Paths between the file system and the program. A Linux name is bytes: well-formed UTF-8 becomes
// UTF-16, and each byte that is not part of well-formed UTF-8 becomes the lone surrogate
// U+DC80..U+DCFF of its value, so every name the system gives is carried without loss and opened
// again by its own bytes. Every road from a path to the system (open, stat, FFmpeg, libzip,
// inotify, SQLite path columns, stored lists) goes through PathToBytes; every name read from the
// system through PathFromBytes. Shown to a user, such a byte reads U+FFFD (WideToUtf8 does that),
// on a terminal \xNN (TerminalText of PathToBytes).

#include <string>
#include <string_view>

std::u16string PathFromBytes(std::string_view bytes);
// The same into a caller's buffer (its storage is reused).
void PathFromBytesInto(std::string_view bytes, std::u16string& out);
// The file system's bytes of a path. A surrogate U+DC80..U+DCFF on its own gives its byte back;
// any other unpaired surrogate (no name of the system makes one) is written as U+FFFD.
std::string PathToBytes(std::u16string_view path);
// Appends the file system's bytes of path to out (no temporary string).
void AppendPathBytes(std::string& out, std::u16string_view path);
// Whether the path holds a byte that is not UTF-8 (a U+DC80..U+DCFF on its own).
bool PathHasRawBytes(std::u16string_view path);
// The path as a user reads it: each raw byte as U+FFFD.
std::u16string PathForDisplay(std::u16string_view path);
// The position of the first raw byte (a U+DC80..U+DCFF on its own) at or after from; npos when
// there is none.
size_t FindRawByte(std::u16string_view path, size_t from = 0);

// A path stored in a text file that must stay UTF-8 (JSON) keeps a raw byte as the escape of its
// surrogate ("\udce9"). Read back, an escape decodes to the surrogate's three-byte form; this
// turns such decoded text into the path: a U+DC80..U+DCFF so encoded is the raw byte again, an
// encoded pair is its character, and the rest reads as PathFromBytes reads a name (text written
// before, all UTF-8, reads as it always did).
std::u16string PathFromJsonString(std::string_view decoded);
