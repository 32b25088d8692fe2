#pragma once
// A stat time as the file layer's ticks (100 ns since 1601, FileSystem.h); 0 before 1970.

#include <time.h>

#include <cstdint>

#include "platform/fs/FileSystem.h"

namespace zfs {

inline uint64_t TicksFromTimespec(const timespec& ts) {
  if (ts.tv_sec < 0) return 0;
  return kUnixEpochTicks + static_cast<uint64_t>(ts.tv_sec) * kTicksPerSecond +
         static_cast<uint64_t>(ts.tv_nsec) / 100;
}

}  // namespace zfs
