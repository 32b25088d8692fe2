#include "foundation/SessionLogFile.h"

#include <algorithm>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/LogText.h"
#include "platform/fs/FileSystem.h"

void SessionLogFile::EnsureOpen() {
  if (IsFileLoggingDisabled()) return;
  std::lock_guard<std::mutex> g(lock_);
  if (open_ || failed_) return;
  MigrateLegacyLogsOnce();
  const std::u16string path = zfs::JoinPath(GetLogsDir(), fileName_);
  const std::vector<std::u16string> keep = {path};  // the pruning never takes this file
  PruneLogs(keep, keep.size());
  if (!file_.Open(path, zfs::OpenMode::Append)) {
    failed_ = true;
    return;
  }
  // Appended across runs within the limit every log keeps: a file found past half of it is
  // started anew, so that each run has room for its lines (unless another running process writes
  // it: its lines stay, and this run's go after them while there is room).
  const uint64_t limit = LogFileLimit();
  const bool alone = fileLock_.TryLock(path);
  int64_t held = std::max<int64_t>(file_.Size(), 0);
  if (alone && static_cast<uint64_t>(held) >= limit / 2) {
    file_.Close();
    if (!file_.Open(path, zfs::OpenMode::CreateTruncate)) {
      failed_ = true;
      fileLock_.Unlock();
      return;
    }
    held = 0;
  }
  size_.Start(static_cast<uint64_t>(held), limit);
  open_ = true;
  const std::string banner =
      "\r\n======== " + FormatLogTimestamp() + " " + sessionName_ + " session ========\r\n";
  file_.Write(banner);
  size_.Count(banner.size());
  file_.Flush();
}

bool SessionLogFile::IsOpen() {
  std::lock_guard<std::mutex> g(lock_);
  return open_;
}

void SessionLogFile::WriteLine(std::string_view text, bool flush) {
  EnsureOpen();
  const std::string line = FormatLogLine(text);
  std::lock_guard<std::mutex> g(lock_);
  if (!open_) return;
  std::string stop;
  if (!size_.Take(line.size(), &stop)) {
    if (stop.empty()) return;
    const std::string stopLine = FormatLogLine(stop);
    file_.Write(stopLine);
    size_.Count(stopLine.size());
  } else {
    file_.Write(line);
  }
  if (flush) file_.Flush();
}

void SessionLogFile::Close() {
  std::lock_guard<std::mutex> g(lock_);
  if (file_.IsOpen()) {
    file_.Flush();
    file_.Close();
  }
  fileLock_.Unlock();
  open_ = false;
}

void SessionLogFile::ResetForTesting() {
  Close();
  std::lock_guard<std::mutex> g(lock_);
  failed_ = false;
}
