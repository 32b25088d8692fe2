#pragma once
// dop-diag.log: the audio path's diagnostic log, appended across runs, every line flushed to disk.
// PrintfEvery rate-limits lines per tag.

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/SessionLogFile.h"

class DopDiagLog {
 public:
  static constexpr size_t kPrintfBufferBytes = 1024;

  static DopDiagLog& Instance();

  void EnsureOpen();
  void Write(const char* text);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Like Printf, skipped when the same tag was written less than intervalMs ago.
  void PrintfEvery(const char* tag, int32_t intervalMs, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void Close();

  // Tests only: forgets an earlier failed open and the per-tag times.
  void ResetForTesting();

 private:
  DopDiagLog() = default;
  void WriteV(const char* format, va_list args);

  SessionLogFile file_{u"dop-diag.log", "dop-diag"};

  std::mutex everyMutex_;                                   // guards lastWrittenMs_
  std::unordered_map<std::string, int64_t> lastWrittenMs_;  // tag -> last written time
};
