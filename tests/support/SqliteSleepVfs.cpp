#include "support/SqliteSleepVfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cassert>
#include <functional>
#include <mutex>
#include <utility>

namespace ztest {

namespace {

constexpr int64_t kMicrosecondsPerMs = 1000;

// The VFS that was the default: everything but the sleep goes on through it.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_counting{};
std::atomic<int64_t> g_sleptUs{0};
std::mutex g_hookMutex;
std::function<void(int64_t)> g_onSleep;  // guarded by g_hookMutex

int CountedSleep(sqlite3_vfs*, int microseconds) {
  const int64_t slept = (g_sleptUs += microseconds) / kMicrosecondsPerMs;
  std::function<void(int64_t)> onSleep;
  {
    std::lock_guard lock(g_hookMutex);
    onSleep = g_onSleep;
  }
  if (onSleep) onSleep(slept);
  return microseconds;
}

}  // namespace

ScopedSqliteSleepVfs::ScopedSqliteSleepVfs() {
  sqlite3_initialize();
  if (!g_real) {
    g_real = sqlite3_vfs_find(nullptr);
    g_counting = *g_real;
    g_counting.pNext = nullptr;
    g_counting.zName = "zelvo-test-sleep-count";
    g_counting.xSleep = CountedSleep;
  }
  assert(sqlite3_vfs_find(nullptr) == g_real);
  g_sleptUs = 0;
  sqlite3_vfs_register(&g_counting, 1);
}

// Connections opened meanwhile keep the VFS and go on waiting without sleeping.
ScopedSqliteSleepVfs::~ScopedSqliteSleepVfs() {
  OnSleep({});
  sqlite3_vfs_register(g_real, 1);
  sqlite3_vfs_unregister(&g_counting);
}

int64_t ScopedSqliteSleepVfs::SleptMs() const { return g_sleptUs.load() / kMicrosecondsPerMs; }

void ScopedSqliteSleepVfs::OnSleep(std::function<void(int64_t)> onSleep) {
  std::lock_guard lock(g_hookMutex);
  g_onSleep = std::move(onSleep);
}

}  // namespace ztest
