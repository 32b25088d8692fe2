#pragma once
// Pieces shared by every log writer: the timestamp text, line-safe text and truncating formatting.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

// Local time as "YYYY-MM-DD hh:mm:ss.mmm".
std::string FormatLogTimestamp();
// The same appended to line.
void AppendLogTimestamp(std::string& line);

// Appends text to a log line with every control byte (CR, LF, TAB, other bytes below 0x20 and
// 0x7F) turned into a blank, so outside text (tags, file names) cannot forge or split lines, and
// bytes that are not UTF-8 (a file name's) as U+FFFD.
void AppendLineSafe(std::string& line, std::string_view text);

// One log line: the timestamp, " | ", the line-safe text and CR LF.
std::string FormatLogLine(std::string_view text);

// printf-style formatting into a buffer of bufferSize bytes: longer results are cut to
// bufferSize - 1 bytes.
std::string FormatTruncatedV(size_t bufferSize, const char* format, va_list args);
std::string FormatTruncated(size_t bufferSize, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
