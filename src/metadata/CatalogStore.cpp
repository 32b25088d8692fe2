/*
 * Copies each text behind the previous one in the newest block; whatever remains of an older block
 * stays unused.
 */
#include "metadata/CatalogStore.h"

#include <algorithm>
#include <cstring>

std::u16string_view TextArena::Store(std::u16string_view text) {
  if (text.empty()) return {};
  if (text.size() > capacity_ - used_) {
    const size_t next =
        blocks_.empty() ? kFirstBlockUnits : std::min(capacity_ * 2, kMaxBlockUnits);
    // A text longer than the planned block gets one of exactly its own size.
    capacity_ = std::max(next, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(capacity_));
    used_ = 0;
  }
  char16_t* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
  used_ += text.size();
  return {at, text.size()};
}
