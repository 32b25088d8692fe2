#include "foundation/DopDiagLog.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/AppDataDir.h"
#include "foundation/LogText.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"

namespace {
constexpr char16_t kDopDiagFileName[] = u"dop-diag.log";
}  // namespace

DopDiagLog& DopDiagLog::Instance() {
  static DopDiagLog log;
  return log;
}

void DopDiagLog::EnsureOpen() {
  if (IsFileLoggingDisabled()) return;
  std::lock_guard<std::mutex> g(lock_);
  if (open_ || failed_) return;
  MigrateLegacyLogsOnce();
  path_ = zfs::JoinPath(GetLogsDir(), kDopDiagFileName);
  PruneLogs({path_}, 1);
  if (!file_.Open(path_, zfs::OpenMode::Append)) {
    failed_ = true;
    return;
  }
  open_ = true;
  file_.Write("\r\n======== " + FormatLogTimestamp() + " dop-diag session ========\r\n");
  file_.Flush();
}

void DopDiagLog::Write(const char* text) {
  if (!text) return;
  EnsureOpen();
  std::string line = FormatLogTimestamp();
  line += " | ";
  AppendLineSafe(line, text);
  line += "\r\n";
  std::lock_guard<std::mutex> g(lock_);
  if (!open_) return;
  file_.Write(line);
  file_.Flush();
}

void DopDiagLog::Printf(const char* format, ...) {
  if (!format) return;
  char buf[kPrintfBufferBytes];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  if (n >= 0) Write(buf);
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
  char buf[kPrintfBufferBytes];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  if (n >= 0) Write(buf);
}

void DopDiagLog::Close() {
  std::lock_guard<std::mutex> g(lock_);
  if (file_.IsOpen()) {
    file_.Flush();
    file_.Close();
  }
  open_ = false;
}

void DopDiagLog::ResetForTesting() {
  Close();
  {
    std::lock_guard<std::mutex> g(lock_);
    failed_ = false;
  }
  std::lock_guard<std::mutex> g(everyMutex_);
  lastWrittenMs_.clear();
}
