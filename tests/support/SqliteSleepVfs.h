#pragma once
// SQLite's waits for a lock on a clock of their own: while an object lives, the databases opened
// (through the default VFS) after it was made wait without sleeping, and the time they would have
// slept adds up, so that a test sees how long a connection waits and never waits itself. One at a
// time.

#include <cstdint>
#include <functional>

namespace ztest {

class ScopedSqliteSleepVfs {
 public:
  ScopedSqliteSleepVfs();
  ~ScopedSqliteSleepVfs();
  ScopedSqliteSleepVfs(const ScopedSqliteSleepVfs&) = delete;
  ScopedSqliteSleepVfs& operator=(const ScopedSqliteSleepVfs&) = delete;

  // Milliseconds the connections asked to sleep so far.
  int64_t SleptMs() const;
  // Called after each sleep with SleptMs, on the thread that waits (it may free the lock).
  void OnSleep(std::function<void(int64_t sleptMs)> onSleep);
};

}  // namespace ztest
