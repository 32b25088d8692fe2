/*
 * Deduplicates equal texts by content: Intern hands out one shared instance, which stays pooled
 * until Prune or Compact finds no outside holder.
 */
#include "library/SharedTextPool.h"

#include "foundation/Fnv1a.h"

namespace {
constexpr size_t kInitialBuckets = 8;
}

size_t SharedTextPool::Hash::operator()(const SharedText& t) const noexcept {
  return static_cast<size_t>(Fnv1a64(SharedTextView(t)));
}

SharedTextPool::SharedTextPool() : texts_(kInitialBuckets) { texts_.max_load_factor(1.0f); }

SharedText SharedTextPool::Intern(const SharedText& text) {
  if (SharedTextView(text).empty()) return EmptySharedText();
  const auto [it, added] = texts_.insert(text);
  return *it;
}

void SharedTextPool::Prune() {
  for (auto it = texts_.begin(); it != texts_.end();) {
    // A count of 1 is the set's own reference, so nobody outside holds the text.
    if (it->use_count() <= 1) {
      it = texts_.erase(it);
    } else {
      ++it;
    }
  }
}

void SharedTextPool::Compact() {
  Prune();
  // Erasing entries does not shrink the bucket array, hence the rebuild.
  ShrinkHashTable(texts_);
}

uint64_t SharedTextPool::ReservedBytes() const {
  uint64_t units = 0;
  for (const SharedText& t : texts_) units += t ? t->capacity() : 0;
  return 2 * units;
}
