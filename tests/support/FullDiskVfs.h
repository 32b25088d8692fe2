#pragma once
// SQLite's files on a disk that fills: while an object lives, the databases opened (through the
// default VFS) after it was made refuse every write that would take one of their files past the
// limit, as a full disk does (SQLITE_FULL), and everything else works as before. One at a time.
// With the log index too, a log index (-shm) that would grow is refused as well
// (SQLITE_IOERR_SHMSIZE), as SQLite meets a full disk there.

#include <cstdint>

namespace ztest {

class ScopedFullDiskVfs {
 public:
  explicit ScopedFullDiskVfs(int64_t fileLimitBytes, bool logIndexToo = false);
  ~ScopedFullDiskVfs();
  ScopedFullDiskVfs(const ScopedFullDiskVfs&) = delete;
  ScopedFullDiskVfs& operator=(const ScopedFullDiskVfs&) = delete;

  // Writes refused so far.
  int64_t Refused() const;
};

}  // namespace ztest
