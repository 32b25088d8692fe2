/*
 * Builds the text that log writers put in their files and counts a file's bytes against a limit.
 * FormatLogLine joins a timestamp with text cleaned by AppendLineSafe, and the printf-style
 * helpers cut long results to a given size. LogSizeBound only counts: a writer asks Take before it
 * writes, then writes its line, the stop notice it got back, or nothing.
 */
#include "foundation/LogText.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/sys/System.h"

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

std::atomic<uint64_t> g_logFileLimit{0};  // 0: kLogFileLimitBytes

}  // namespace

std::string FormatLogTimestamp() {
  std::string line;
  AppendLogTimestamp(line);
  return line;
}

void AppendLogTimestamp(std::string& line) {
  const zsys::LocalTime t = zsys::NowLocal();
  fmt::format_to(std::back_inserter(line), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", t.year,
                 t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

void AppendLineSafe(std::string& line, std::string_view text) {
  // A file name's bytes that are not UTF-8 read U+FFFD, so every log stays UTF-8.
  std::string utf8;
  if (!IsWellFormedUtf8(text)) {
    // The converted bytes live in utf8 and text is pointed at them, so utf8 has to outlast the
    // loop below.
    AppendWideAsUtf8(utf8, Utf8ToWide(text));
    text = utf8;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < kFirstPrintable || c == kDelete) {
      line += ' ';
      continue;
    }
    // C1 controls (C2 80 to C2 9F) and the marks that embed, override or isolate a direction
    // (E2 80 AA to E2 80 AE, E2 81 A6 to E2 81 A9) are written as \uXXXX: a viewer of the log
    // neither obeys them nor shows the words after them reordered.
    uint32_t mark = 0;
    if (c == 0xC2 && i + 1 < text.size()) {
      const unsigned char b = static_cast<unsigned char>(text[i + 1]);
      if (b >= 0x80 && b <= 0x9F) mark = b;
    } else if (c == 0xE2 && i + 2 < text.size()) {
      const unsigned char b = static_cast<unsigned char>(text[i + 1]);
      const unsigned char d = static_cast<unsigned char>(text[i + 2]);
      // Joins the payload bits of a three-byte sequence led by E2: for E2 80 AE, b gives 0 and d
      // gives 0x2E, so cp is 0x202E.
      const uint32_t cp = 0x2000u | (static_cast<uint32_t>(b & 0x3F) << 6) | (d & 0x3Fu);
      if ((b == 0x80 || b == 0x81) &&
          ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)))
        mark = cp;
    }
    if (mark != 0) {
      fmt::format_to(std::back_inserter(line), "\\u{:04X}", mark);
      // The loop's own ++i passes the lead byte, so only the one or two bytes after it are skipped
      // here.
      i += mark < 0x100 ? 1 : 2;
      continue;
    }
    line += static_cast<char>(c);
  }
}

std::string FormatLogLine(std::string_view text) {
  std::string line = FormatLogTimestamp();
  line.reserve(line.size() + text.size() + 5);
  line += " | ";
  AppendLineSafe(line, text);
  line += "\r\n";
  return line;
}

std::string FormatTruncatedV(size_t bufferSize, const char* format, va_list args) {
  if (!format || bufferSize == 0) return {};
  std::vector<char> buf(bufferSize);
  const int n = vsnprintf(buf.data(), bufferSize, format, args);
  if (n < 0) return {};
  // vsnprintf returns the length the whole text needs, not what it stored: 40 characters into a
  // buffer of 32 give n = 40 and a string of 31.
  const size_t len = std::min(static_cast<size_t>(n), bufferSize - 1);
  return std::string(buf.data(), len);
}

std::string FormatTruncated(size_t bufferSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatTruncatedV(bufferSize, format, args);
  va_end(args);
  return s;
}

void SetLogFileLimitForTesting(uint64_t bytes) { g_logFileLimit.store(bytes); }

uint64_t LogFileLimit() {
  const uint64_t set = g_logFileLimit.load();
  return set != 0 ? set : kLogFileLimitBytes;
}

bool LogSizeBound::Take(size_t bytes, std::string* stop) {
  // Once full_ is set, a shorter line that would still fit is refused too, so nothing follows the
  // stop notice.
  if (!full_ && written_ + bytes <= limit_) {
    written_ += bytes;
    return true;
  }
  if (stop) stop->clear();
  if (!full_) {
    full_ = true;
    if (stop) {
      *stop = fmt::format("log truncated: it reached {} bytes; later lines are left out", written_);
    }
  }
  return false;
}
