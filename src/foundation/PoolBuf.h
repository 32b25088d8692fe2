#pragma once
// Growable byte buffer whose storage comes from the memory pool. The owner sets category and tag
// once (for example AudioBuf, "Player.pcm"); they survive Release.

#include <cstdint>

#include "foundation/MemCategory.h"

struct PoolBuf {
  uint8_t* data = nullptr;  // pool payload or null
  uint64_t size = 0;        // bytes in use
  uint64_t capacity = 0;    // bytes requested from the pool, at least size
  MemCategory category = MemCategory::General;
  const char* tag = nullptr;

  PoolBuf() = default;
  PoolBuf(MemCategory cat, const char* t) : category(cat), tag(t) {}
  ~PoolBuf() { Release(); }
  PoolBuf(const PoolBuf&) = delete;
  PoolBuf& operator=(const PoolBuf&) = delete;
  PoolBuf(PoolBuf&& other) noexcept;
  PoolBuf& operator=(PoolBuf&& other) noexcept;

  // Makes size equal to bytes, growing the storage when needed (contents up to the old size are
  // kept). False when the pool cannot grow it; the buffer is then unchanged.
  bool Reserve(uint64_t bytes);
  // Returns the storage to the pool; size and capacity become 0.
  void Release();
};
