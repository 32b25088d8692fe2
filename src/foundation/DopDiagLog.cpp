#include "foundation/DopDiagLog.h"

#include <cstdio>

#include "platform/sys/Clock.h"

DopDiagLog& DopDiagLog::Instance() {
  static DopDiagLog log;
  return log;
}

void DopDiagLog::EnsureOpen() { file_.EnsureOpen(); }

void DopDiagLog::Write(const char* text) {
  if (!text) return;
  file_.WriteLine(text, true);
}

void DopDiagLog::WriteV(const char* format, va_list args) {
  char buf[kPrintfBufferBytes];
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  if (n >= 0) Write(buf);
}

void DopDiagLog::Printf(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  WriteV(format, args);
  va_end(args);
}

void DopDiagLog::PrintfEvery(const char* tag, int32_t intervalMs, const char* format, ...) {
  if (!tag || !format) return;
  const int64_t now = zsys::Clock::Instance().NowMs();
  {
    std::lock_guard<std::mutex> g(everyMutex_);
    auto it = lastWrittenMs_.find(tag);
    if (it != lastWrittenMs_.end()) {
      if (now - it->second < intervalMs) return;
      it->second = now;
    } else {
      lastWrittenMs_.emplace(tag, now);
    }
  }
  va_list args;
  va_start(args, format);
  WriteV(format, args);
  va_end(args);
}

void DopDiagLog::Close() { file_.Close(); }

void DopDiagLog::ResetForTesting() {
  file_.ResetForTesting();
  std::lock_guard<std::mutex> g(everyMutex_);
  lastWrittenMs_.clear();
}
