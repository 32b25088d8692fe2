#include "foundation/ThreadPoolLog.h"

#include "foundation/AppDataDir.h"
#include "foundation/LogText.h"
#include "platform/fs/FileSystem.h"

namespace {
constexpr char16_t kThreadPoolFileName[] = u"thread-pool.log";
}  // namespace

ThreadPoolLog& ThreadPoolLog::Instance() {
  static ThreadPoolLog log;
  return log;
}

void ThreadPoolLog::EnsureOpen() {
  if (IsFileLoggingDisabled()) return;
  std::lock_guard<std::mutex> g(lock_);
  if (open_ || failed_) return;
  MigrateLegacyLogsOnce();
  path_ = zfs::JoinPath(GetLogsDir(), kThreadPoolFileName);
  PruneLogs({path_}, 1);
  if (!file_.Open(path_, zfs::OpenMode::Append)) {
    failed_ = true;
    return;
  }
  open_ = true;
  file_.Write("\r\n======== " + FormatLogTimestamp() + " thread-pool session ========\r\n");
  file_.Flush();
}

bool ThreadPoolLog::IsOpen() {
  std::lock_guard<std::mutex> g(lock_);
  return open_;
}

void ThreadPoolLog::WriteLine(const std::string& text) {
  EnsureOpen();
  std::string line = FormatLogTimestamp();
  line += " | ";
  AppendLineSafe(line, text);
  line += "\r\n";
  std::lock_guard<std::mutex> g(lock_);
  if (open_) file_.Write(line);
}

void ThreadPoolLog::Close() {
  std::lock_guard<std::mutex> g(lock_);
  if (file_.IsOpen()) {
    file_.Flush();
    file_.Close();
  }
  open_ = false;
}

void ThreadPoolLog::ResetForTesting() {
  Close();
  std::lock_guard<std::mutex> g(lock_);
  failed_ = false;
}
