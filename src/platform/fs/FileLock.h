#pragma once
// An advisory lock on a file or folder shared by the program's processes: while one holds it,
// another's Lock waits and its TryLock is refused. The system lets it go when the holder ends,
// however it ends, so a killed process never leaves it held.

#include <string_view>

namespace zfs {

class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Unlock(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Locks the file or folder at path, waiting while another holder has it; false when it cannot be
  // opened.
  bool Lock(std::u16string_view path);
  // Locks it only when no other holder has it (one in this process counts too); false when one
  // does or it cannot be opened.
  bool TryLock(std::u16string_view path);
  bool Held() const { return fd_ >= 0; }
  void Unlock() noexcept;

 private:
  bool Take(std::u16string_view path, bool wait);

  int fd_ = -1;
};

}  // namespace zfs
