#pragma once
// One piece of work of the library worker, held by value in its queue.

#include <cstdint>
#include <string>

enum class LibraryTaskKind : int32_t {
  FullReconcile = 0,  // every library folder against the database
  PathChanged = 1,    // a folder is rescanned, a file updated
  PathRemoved = 2,    // the rows of a file or folder go, with every other removal that is due
  FolderRescan = 3,   // one folder, recursively when the flag says so
  CheckPages = 4,     // the database's pages are checked for damage (once per opened connection)
  OpenWritable = 5,   // a read-only library tries to open for writing (a full scan follows)
  // What a thread that never waits could not write while another connection held the library
  // locked is written (tried again a while later while the lock is held).
  WritePending = 6,
};

struct LibraryTask {
  LibraryTaskKind kind = LibraryTaskKind::FullReconcile;
  std::u16string path;  // empty for a full reconcile
  // FolderRescan: walk recursively. PathChanged, PathRemoved: the recursive flag of the watched
  // folder that reported it (not used). FullReconcile: true.
  bool flag = true;
  int64_t due = 0;  // clock nanoseconds before which the task must not start
};
