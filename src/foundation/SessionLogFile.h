#pragma once
// A diagnostic log file in the logs folder, appended across runs: opened on first use with a banner
// line that starts the run's session, then one timestamped, line-safe line per write. It keeps
// within the limit of every log (LogSizeBound): a file found past half of it is started anew, and
// a run that reaches it writes one line that says so and no more. Safe to use from any thread.

#include <mutex>
#include <string_view>

#include "foundation/LogText.h"
#include "platform/fs/File.h"
#include "platform/fs/FileLock.h"

class SessionLogFile {
 public:
  // fileName is the file's name in the logs folder; sessionName goes into the banner line. Both
  // must outlive the object (string literals).
  SessionLogFile(const char16_t* fileName, const char* sessionName)
      : fileName_(fileName), sessionName_(sessionName) {}

  // Opens the file unless it is open, file logging is disabled or an earlier open failed.
  void EnsureOpen();
  bool IsOpen();
  // Opens the file when needed and appends one line; nothing unless it is open. flush forces the
  // line to disk.
  void WriteLine(std::string_view text, bool flush);
  void Close();
  // Tests only: closes the file and forgets an earlier failed open.
  void ResetForTesting();

 private:
  const char16_t* const fileName_;
  const char* const sessionName_;

  std::mutex lock_;  // guards file_, size_, open_, failed_
  zfs::File file_;
  zfs::FileLock fileLock_;  // tells other processes' log pruning this log is being written
  LogSizeBound size_;
  bool open_ = false;
  bool failed_ = false;
};
