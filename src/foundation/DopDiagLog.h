#pragma once
// dop-diag.log: the audio path's diagnostic log, appended across runs, every line flushed to disk.
// PrintfEvery rate-limits lines per tag. A thread that must not wait on the disk (the playback
// thread while audio is due) defers its lines: a logging thread writes them, in order, and any
// line written meanwhile by another thread queues behind them.

#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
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
  // Lines written from the calling thread from now on go through the logging thread (on) or
  // straight to the file (off).
  static void DeferWritesOfThisThread(bool on);
  // Defers the calling thread's lines while it lives (a thread that holds a lock others wait on,
  // or that the windows wait on), then puts back what was set before.
  class DeferredWrites {
   public:
    DeferredWrites();
    ~DeferredWrites();
    DeferredWrites(const DeferredWrites&) = delete;
    DeferredWrites& operator=(const DeferredWrites&) = delete;

   private:
    bool outer_;
  };
  // Waits until every queued line is in the file.
  void Drain();

  // Tests only: forgets an earlier failed open and the per-tag times.
  void ResetForTesting();

 private:
  DopDiagLog() = default;
  ~DopDiagLog();
  void WriteV(const char* format, va_list args);
  void WriterLoop();

  SessionLogFile file_{u"dop-diag.log", "dop-diag"};

  std::mutex queueMutex_;  // guards the four below
  std::condition_variable queueChanged_;
  std::deque<std::string> queue_;
  size_t pending_ = 0;  // lines queued and not yet in the file
  bool quit_ = false;
  std::thread writer_;  // started with the first deferred line

  std::mutex everyMutex_;                                   // guards lastWrittenMs_
  std::unordered_map<std::string, int64_t> lastWrittenMs_;  // tag -> last written time
};
