#include "foundation/PoolBuf.h"

#include <cstdlib>
#include <utility>

// Storage comes from the C heap until the memory pool takes over.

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
  if (bytes == 0 || (data && capacity >= bytes)) {
    size = bytes;
    return true;
  }
  void* grown = std::realloc(data, bytes);
  if (!grown) return false;
  data = static_cast<uint8_t*>(grown);
  capacity = size = bytes;
  return true;
}

void PoolBuf::Release() {
  std::free(data);
  data = nullptr;
  size = 0;
  capacity = 0;
}
