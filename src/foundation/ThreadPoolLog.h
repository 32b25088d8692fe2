#pragma once
// thread-pool.log: the life of the shared thread pool, appended across runs.

#include <mutex>
#include <string>

#include "platform/fs/File.h"

class ThreadPoolLog {
 public:
  static constexpr size_t kPrintfBufferBytes = 1024;

  static ThreadPoolLog& Instance();

  void EnsureOpen();
  // Appends one line (the text is made line-safe); nothing unless open.
  void WriteLine(const std::string& text);
  void Close();
  bool IsOpen();

  // Tests only: forgets an earlier failed open.
  void ResetForTesting();

 private:
  ThreadPoolLog() = default;

  std::mutex lock_;  // guards file_, path_, open_, failed_
  zfs::File file_;
  std::u16string path_;
  bool open_ = false;
  bool failed_ = false;
};
