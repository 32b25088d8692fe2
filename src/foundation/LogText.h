#pragma once
// Pieces shared by every log writer: the timestamp text, line-safe text and truncating formatting.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Local time as "YYYY-MM-DD hh:mm:ss.mmm".
std::string FormatLogTimestamp();
// The same appended to line.
void AppendLogTimestamp(std::string& line);

// Appends text to a log line with every control byte (CR, LF, TAB, other bytes below 0x20 and
// 0x7F) turned into a blank, so outside text (tags, file names) cannot forge or split lines, C1
// controls and the marks that embed, override or isolate a direction written as \uXXXX (\u0085,
// \u202E), and bytes that are not UTF-8 (a file name's) as U+FFFD.
void AppendLineSafe(std::string& line, std::string_view text);

// One log line: the timestamp, " | ", the line-safe text and CR LF.
std::string FormatLogLine(std::string_view text);

// printf-style formatting into a buffer of bufferSize bytes: longer results are cut to
// bufferSize - 1 bytes.
std::string FormatTruncatedV(size_t bufferSize, const char* format, va_list args);
std::string FormatTruncated(size_t bufferSize, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The size every log file of the program stays within, as the runtime log does: a log takes lines
// up to it, then one line that says it stops there, and no more. A run that writes without end
// cannot fill the disk, and the file stays within what a start's pruning keeps (it deletes logs
// over 16 MB).
inline constexpr uint64_t kLogFileLimitBytes = 15ULL * 1024 * 1024;
// The limit of the log files opened from now on (tests); 0 gives kLogFileLimitBytes back.
void SetLogFileLimitForTesting(uint64_t bytes);
uint64_t LogFileLimit();

// The count of the bytes a log file holds against its limit. Not locked: its log's lock guards it.
class LogSizeBound {
 public:
  // A file opened holding bytes already (an appended log; 0 when it was emptied), with a limit.
  void Start(uint64_t bytes, uint64_t limit = LogFileLimit()) {
    written_ = bytes;
    limit_ = limit;
    full_ = false;
  }
  // Whether a line of bytes goes in; it is counted when it does. The first line that does not
  // gets *stop set to the words of the line that says the log stops here, which its writer writes
  // in that line's place (and counts); later lines get an empty *stop.
  bool Take(size_t bytes, std::string* stop);
  // Bytes written whatever the limit (a banner, the stop line, a line that must go in).
  void Count(size_t bytes) { written_ += bytes; }
  uint64_t Written() const { return written_; }
  uint64_t Limit() const { return limit_; }
  bool Full() const { return full_; }

 private:
  uint64_t written_ = 0;
  uint64_t limit_ = kLogFileLimitBytes;
  bool full_ = false;
};
