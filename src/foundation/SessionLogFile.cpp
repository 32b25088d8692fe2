#include "foundation/SessionLogFile.h"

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
  fileLock_.TryLock(path);
  open_ = true;
  file_.Write("\r\n======== " + FormatLogTimestamp() + " " + sessionName_ +
              " session ========\r\n");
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
  file_.Write(line);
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
