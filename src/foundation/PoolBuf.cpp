/*
 * Moves, grows and frees a byte buffer held in the memory pool. A payload has one owner: a move
 * leaves the source empty, so its destructor frees nothing.
 */
#include "foundation/PoolBuf.h"

#include <utility>

#include "foundation/MemPool.h"

PoolBuf::PoolBuf(PoolBuf&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      size(std::exchange(other.size, 0)),
      capacity(std::exchange(other.capacity, 0)),
      category(other.category),
      tag(other.tag) {}

PoolBuf& PoolBuf::operator=(PoolBuf&& other) noexcept {
  if (this != &other) {
    Release();
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
    capacity = std::exchange(other.capacity, 0);
    category = other.category;
    tag = other.tag;
  }
  return *this;
}

bool PoolBuf::Reserve(uint64_t bytes) {
  // Shrinking keeps the storage: after Reserve(100) and Reserve(40), capacity is still 100 and
  // Reserve(80) needs no pool call.
  if (bytes == 0 || (data && capacity >= bytes)) {
    size = bytes;
    return true;
  }
  void* grown = MemPool::Instance().Realloc(data, bytes, category, tag);
  if (!grown) return false;
  data = static_cast<uint8_t*>(grown);
  capacity = size = bytes;
  return true;
}

void PoolBuf::Release() {
  if (data) MemPool::Instance().Free(data);
  data = nullptr;
  size = 0;
  capacity = 0;
}
