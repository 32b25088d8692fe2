#pragma once
// A set of paths by the one path rule (two paths are one member exactly when SamePath holds),
// held compactly: each member once as an entry of a CompactPaths, in the order it came, and an
// open table of 8 bytes a slot. Half a million paths take about a tenth of what a hash set of
// wide texts beside a vector of them takes, with no allocation a path; growing the table reads
// no path again.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/CompactPaths.h"

// Doubles an open table of slots holding a hash in their high 32 bits (0: empty), or makes its
// first `first` slots: each slot's place follows from the hash it keeps, so no member is read again.
void GrowHashSlots(std::vector<uint64_t>* slots, size_t first);

class CompactPathSet {
 public:
  // Adds the path unless a member names the same file; true when it was added.
  bool Insert(std::u16string_view path);
  // A member names the same file as path.
  bool Contains(std::u16string_view path) const;
  size_t size() const { return paths_.size(); }
  bool empty() const { return paths_.empty(); }
  // The members as they were given, in the order they came.
  const CompactPaths& Paths() const { return paths_; }
  // Empties the set and frees what it held.
  void Clear();

 private:
  static uint32_t Hash(std::u16string_view path);
  // Where path's slot is (its member's, or the empty one it would take).
  size_t Find(std::u16string_view path, uint32_t hash) const;
  void Grow();

  CompactPaths paths_;
  // 0: empty; else the member's hash (high 32 bits) and its position in paths_ plus one.
  std::vector<uint64_t> slots_;
};
