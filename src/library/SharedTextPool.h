#pragma once
// Lets equal tag texts of the library's cached track records share one string. Guarded by the
// library mutex of its owner.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "media/SharedText.h"

class SharedTextPool {
 public:
  SharedTextPool();

  // The pooled instance equal to the text (the empty text gives EmptySharedText()); a text not
  // pooled yet is added as given.
  SharedText Intern(const SharedText& text);
  // Drops every pooled text that no one else holds.
  void Prune();
  // Prune, then rebuild the table at the size its entries need.
  void Compact();

  size_t Size() const { return texts_.size(); }
  // Bytes reserved by the pooled texts (two per UTF-16 unit of capacity).
  uint64_t ReservedBytes() const;
  size_t BucketCount() const { return texts_.bucket_count(); }

 private:
  struct Hash {
    size_t operator()(const SharedText& t) const noexcept;
  };
  struct Equal {
    bool operator()(const SharedText& a, const SharedText& b) const noexcept {
      return SharedTextView(a) == SharedTextView(b);
    }
  };
  using Set = std::unordered_set<SharedText, Hash, Equal>;

  Set texts_;
};

// Rebuilds an unordered container as a fresh table sized for its entries (load factor at most
// 1.0, at least 8 buckets), moving the entries over and freeing the old table.
template <typename Container>
void ShrinkHashTable(Container& c) {
  constexpr size_t kMinBuckets = 8;
  Container fresh(std::max(kMinBuckets, c.size()), c.hash_function(), c.key_eq());
  fresh.max_load_factor(1.0f);
  while (!c.empty()) fresh.insert(std::move(c.extract(c.begin())));
  c.swap(fresh);
}
