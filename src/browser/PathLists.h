#pragma once
// Lists of track paths as the lists and the intake use them: clearing a batch of the paths a list
// holds already, and moving entries within a list. Pure; any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CompactPaths.h"

using PathList = std::vector<std::u16string>;

// A list cut to less than half its room gives the rest back: a huge list emptied would otherwise
// keep 32 bytes an entry it once held for good.
inline void ShrinkIfMostlyEmpty(PathList& list) {
  if (list.capacity() > 4096 && list.size() * 2 < list.capacity()) list.shrink_to_fit();
}

// The batch without paths already in existing or earlier in the batch (SamePath). The
// cancel flag, read at every 4096th entry, gives an empty result.
PathList DedupeImportPaths(PathsView existing, const PathList& batch,
                           const bool* cancel = nullptr);
// The same for work off the UI thread: a flag another thread sets.
PathList DedupeImportPaths(PathsView existing, const PathList& batch,
                           const std::atomic<bool>* cancel);
// Marks in kept (one flag per batch entry) the entries DedupeImportPaths keeps, copying no path:
// for a batch too long to be held twice (wide or compact). batchDistinct: the batch is known to
// hold no repeats (SamePath), so it is only checked against existing. False when cancelled.
bool MarkNewImportPaths(PathsView existing, PathsView batch, std::vector<bool>& kept,
                        const std::atomic<bool>* cancel = nullptr, bool batchDistinct = false);
// The entries of batch marked in kept, moved out of it, in order; the result has capacity for
// room entries more.
PathList TakeMarkedPaths(PathList& batch, const std::vector<bool>& kept, size_t room = 0);

// Builds a list without repeats (SamePath) as its paths come, rather than clearing it
// once it is whole: a batch of a million entries naming a thousand files is never held whole.
// Besides the list it holds one 8-byte slot a path, at most twice over. The list is only added
// to through it while it lives.
class DistinctPathAppender {
 public:
  // The paths the list holds already count as met.
  explicit DistinctPathAppender(PathList& list);
  // The same for a compact list: the paths go in as its entries.
  explicit DistinctPathAppender(CompactPaths& list);
  // Appends path (moved from) unless it is empty or the list holds it already; true when it went
  // in.
  bool Append(std::u16string&& path);

 private:
  void Grow();
  // The slot where a path of this hash and text is, or the empty slot where it would go.
  size_t Find(uint64_t hash, std::u16string_view path) const;

  size_t ListSize() const { return wide_ ? wide_->size() : compact_->size(); }

  PathList* wide_ = nullptr;
  CompactPaths* compact_ = nullptr;
  mutable std::u16string entry_;  // a compact list's entry being compared
  // The hash's high half (which also places the slot), then the list index + 1; 0 is empty.
  std::vector<uint64_t> slots_;
  size_t used_ = 0;
};

// The list with the entries at indices moved, in the given order, before the entry at target
// (counted before the move; at the end when beyond it). Repeated indices and indices outside the
// list are ignored.
PathList MoveListItems(const PathList& list, const std::vector<int32_t>& indices, int32_t target);
// The insertion position MoveListItems uses for these indices and target.
int32_t MoveInsertionPosition(size_t listSize, const std::vector<int32_t>& indices, int32_t target);
// Where a row lands after that move (position: the insertion position); repeated and negative
// indices are ignored.
int32_t MapIndexAfterMove(int32_t index, const std::vector<int32_t>& indices, int32_t position);
