#include "support/FullDiskVfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cassert>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace ztest {

namespace {

// The VFS that was the default (kept: files opened through the limited one go on using it), the
// file limit and the count of refused writes.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_full{};
std::atomic<int64_t> g_limit{0};
std::atomic<int64_t> g_refused{0};
std::atomic<bool> g_indexLimited{false};

// Each file keeps the real VFS's methods but for its writes; one copy of the methods per table
// the real VFS hands out, with the real write function beside it.
std::mutex g_methodsMutex;
struct Methods {
  const sqlite3_io_methods* real;
  sqlite3_io_methods limited;
};
std::vector<Methods*> g_methods;  // never freed while the process runs: open files point at them

int RealWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  std::lock_guard lock(g_methodsMutex);
  for (const Methods* m : g_methods)
    if (&m->limited == file->pMethods) return m->real->xWrite(file, data, amount, offset);
  return SQLITE_IOERR_WRITE;
}

int LimitedWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  if (offset + amount > g_limit.load()) {
    ++g_refused;
    return SQLITE_FULL;
  }
  return RealWrite(file, data, amount, offset);
}

int LimitedShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  const sqlite3_io_methods* real = nullptr;
  {
    std::lock_guard lock(g_methodsMutex);
    for (const Methods* m : g_methods)
      if (&m->limited == file->pMethods) real = m->real;
  }
  if (!real) return SQLITE_IOERR_SHMMAP;
  if (!extend || !g_indexLimited.load()) return real->xShmMap(file, page, size, extend, out);
  // A region there already is mapped; one that must grow the file is refused.
  const int rc = real->xShmMap(file, page, size, 0, out);
  if (rc != SQLITE_OK || *out) return rc;
  ++g_refused;
  return SQLITE_IOERR_SHMSIZE;
}

int LimitedOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  const int rc = g_real->xOpen(g_real, name, file, flags, outFlags);
  if (rc != SQLITE_OK || !file->pMethods) return rc;
  std::lock_guard lock(g_methodsMutex);
  Methods* methods = nullptr;
  for (Methods* m : g_methods)
    if (m->real == file->pMethods) methods = m;
  if (!methods) {
    methods = new Methods{file->pMethods, *file->pMethods};
    methods->limited.xWrite = LimitedWrite;
    if (methods->limited.iVersion >= 2 && methods->limited.xShmMap)
      methods->limited.xShmMap = LimitedShmMap;
    g_methods.push_back(methods);
  }
  file->pMethods = &methods->limited;
  return rc;
}

}  // namespace

ScopedFullDiskVfs::ScopedFullDiskVfs(int64_t fileLimitBytes, bool logIndexToo) {
  sqlite3_initialize();
  if (!g_real) {
    g_real = sqlite3_vfs_find(nullptr);
    g_full = *g_real;
    g_full.pNext = nullptr;
    g_full.zName = "zelvo-test-full-disk";
    g_full.xOpen = LimitedOpen;
  }
  assert(sqlite3_vfs_find(nullptr) == g_real);
  g_limit = fileLimitBytes;
  g_indexLimited = logIndexToo;
  g_refused = 0;
  sqlite3_vfs_register(&g_full, 1);
}

// Connections opened meanwhile keep their files, which from now on take every write.
ScopedFullDiskVfs::~ScopedFullDiskVfs() {
  g_limit = std::numeric_limits<int64_t>::max();
  g_indexLimited = false;
  sqlite3_vfs_register(g_real, 1);
  sqlite3_vfs_unregister(&g_full);
}

int64_t ScopedFullDiskVfs::Refused() const { return g_refused.load(); }

}  // namespace ztest
