#pragma once
// Which file a path or an open file is, and in which state: the volume, the file's number on it,
// its size and last write. Two equal identities name the same file, unchanged.

#include <cstdint>
#include <string_view>

#include "platform/fs/File.h"

namespace zfs {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t fileId = 0;
  uint64_t size = 0;
  uint64_t writeTicks = 0;  // 100 ns ticks since 1601 (FileSystem.h)

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a path names (symlinks followed); false when nothing is there or its
// state cannot be read.
bool GetFileIdentity(std::u16string_view path, FileIdentity* out, uint32_t* winError = nullptr);
// The identity of the file an open file reads, whatever its path names now.
bool GetFileIdentity(const File& file, FileIdentity* out, uint32_t* winError = nullptr);

}  // namespace zfs
