#pragma once
// Process-wide test hook that makes file operations fail. Production code never installs one; a
// test installs a function that returns the errno to fail an operation with (0 lets it run).
//
// Tests that run the program itself set ZELVO_FS_FAULT instead, read once at the first file
// operation: "ENOSPC:<folder>" fails every write and flush under the folder as a full disk does;
// "EROFS:<folder>" also fails every file opened for writing, rename, removal and new folder there,
// as a read-only disk does.
// "KILL:<folder>" ends the process at its first write of a file there, as a kill would.
// "EACCES:<path>" refuses every open, read and listing of the path (and below it), as a file or
// folder without read permission does (a test run as root has no other way to meet one).

#include <functional>
#include <string_view>

namespace zfs {

enum class FsOp {
  Open,
  Read,
  Write,
  Flush,
  Rename,
  Remove,
  CreateDirectory,
  List,
  Copy,
  OpenForWrite,  // a file opened to be written or created (asked after Open)
};

using FaultInjector = std::function<int(FsOp op, std::u16string_view path)>;

// Installs the hook (an empty function removes it).
void SetFaultInjector(FaultInjector injector);
// errno to fail the operation with, 0 when none (cheap when no hook is installed).
int InjectedFault(FsOp op, std::u16string_view path);

// Installs a hook for the lifetime of a scope.
class ScopedFaultInjector {
 public:
  explicit ScopedFaultInjector(FaultInjector injector) { SetFaultInjector(std::move(injector)); }
  ~ScopedFaultInjector() { SetFaultInjector(nullptr); }
  ScopedFaultInjector(const ScopedFaultInjector&) = delete;
  ScopedFaultInjector& operator=(const ScopedFaultInjector&) = delete;
};

}  // namespace zfs
