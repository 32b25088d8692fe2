#pragma once
// thread-pool.log: the life of the shared thread pool, appended across runs.

#include <string>

#include "foundation/SessionLogFile.h"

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

  SessionLogFile file_{u"thread-pool.log", "thread-pool"};
};
