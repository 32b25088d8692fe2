#include "browser/PathLists.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "foundation/CompactPathSet.h"
#include "foundation/PathText.h"

namespace {

constexpr size_t kCancelCheckEvery = 4096;

// FNV-1a over the units of the path's key: paths SamePath takes for one file hash alike.
uint64_t KeyHash(std::u16string_view path) {
  uint64_t hash = 14695981039346656037ull;
  for (const char16_t c : path) hash = (hash ^ PathKeyUnit(c)) * 1099511628211ull;
  return hash;
}

// The paths are met as (hash of the path's key, place) pairs sorted together, where a place
// below existing.size() is a path of existing and the rest are the batch's in order: equal paths
// meet in a run of equal hashes, earlier ones first. Within a run each path is compared only with
// the run's distinct paths met so far, so a list of one path repeated stays linear. No path is
// copied: a million-entry batch costs 16 bytes an entry here.
template <typename Cancelled>
bool MarkNew(PathsView existing, PathsView batch, std::vector<bool>& kept, Cancelled cancelled);

// A batch known to hold no repeats is only looked up in existing's sorted keys: the batch itself
// is not sorted.
template <typename Cancelled>
bool MarkNotInExisting(PathsView existing, PathsView batch, std::vector<bool>& kept,
                       Cancelled cancelled) {
  std::vector<std::pair<uint64_t, size_t>> keys;
  keys.reserve(existing.size());
  std::u16string entry;
  for (size_t i = 0; i < existing.size(); ++i) {
    if ((i + 1) % kCancelCheckEvery == 0 && cancelled()) return false;
    existing.CopyInto(i, entry);
    if (!entry.empty()) keys.emplace_back(KeyHash(entry), i);
  }
  std::sort(keys.begin(), keys.end());
  kept.assign(batch.size(), false);
  std::u16string path;
  for (size_t j = 0; j < batch.size(); ++j) {
    if ((j + 1) % kCancelCheckEvery == 0 && cancelled()) return false;
    batch.CopyInto(j, path);
    if (path.empty()) continue;
    const uint64_t hash = KeyHash(path);
    auto at = std::lower_bound(keys.begin(), keys.end(), std::make_pair(hash, size_t{0}));
    bool listed = false;
    for (; at != keys.end() && at->first == hash && !listed; ++at)
      listed = SamePath(existing[at->second], path);
    kept[j] = !listed;
  }
  return true;
}

template <typename Cancelled>
bool MarkNew(PathsView existing, PathsView batch, std::vector<bool>& kept, Cancelled cancelled) {
  const size_t base = existing.size();
  const auto pathAt = [&](size_t place) -> std::u16string {
    return place < base ? existing[place] : batch[place - base];
  };
  std::vector<std::pair<uint64_t, size_t>> keys;
  keys.reserve(base + batch.size());
  for (size_t place = 0; place < base + batch.size(); ++place) {
    if ((place + 1) % kCancelCheckEvery == 0 && cancelled()) return false;
    const std::u16string& path = pathAt(place);
    if (!path.empty()) keys.emplace_back(KeyHash(path), place);
  }
  std::sort(keys.begin(), keys.end());
  // After a long sort the flag is read once more (a short list is done at once).
  if (keys.size() >= kCancelCheckEvery && cancelled()) return false;
  kept.assign(batch.size(), false);
  std::vector<size_t> distinct;  // the run's distinct paths so far, by place
  for (size_t run = 0; run < keys.size();) {
    size_t end = run + 1;
    while (end < keys.size() && keys[end].first == keys[run].first) ++end;
    distinct.clear();
    for (size_t j = run; j < end; ++j) {
      const size_t place = keys[j].second;
      const std::u16string& path = pathAt(place);
      const bool repeat = std::any_of(distinct.begin(), distinct.end(), [&](size_t earlier) {
        return SamePath(pathAt(earlier), path);
      });
      if (repeat) continue;
      distinct.push_back(place);
      if (place >= base) kept[place - base] = true;
    }
    run = end;
  }
  return true;
}

template <typename Cancelled>
PathList DedupePaths(PathsView existing, const PathList& batch, Cancelled cancelled) {
  std::vector<bool> kept;
  if (!MarkNew(existing, batch, kept, cancelled)) return {};
  PathList out;
  out.reserve(static_cast<size_t>(std::count(kept.begin(), kept.end(), true)));
  for (size_t i = 0; i < batch.size(); ++i) {
    if (kept[i]) out.push_back(batch[i]);
  }
  return out;
}

}  // namespace

PathList DedupeImportPaths(PathsView existing, const PathList& batch, const bool* cancel) {
  return DedupePaths(existing, batch, [cancel] { return cancel && *cancel; });
}

PathList DedupeImportPaths(PathsView existing, const PathList& batch,
                           const std::atomic<bool>* cancel) {
  return DedupePaths(existing, batch,
                     [cancel] { return cancel && cancel->load(std::memory_order_relaxed); });
}

bool MarkNewImportPaths(PathsView existing, PathsView batch, std::vector<bool>& kept,
                        const std::atomic<bool>* cancel, bool batchDistinct) {
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  return batchDistinct ? MarkNotInExisting(existing, batch, kept, cancelled)
                       : MarkNew(existing, batch, kept, cancelled);
}

PathList TakeMarkedPaths(PathList& batch, const std::vector<bool>& kept, size_t room) {
  PathList out;
  out.reserve(static_cast<size_t>(std::count(kept.begin(), kept.end(), true)) + room);
  for (size_t i = 0; i < batch.size() && i < kept.size(); ++i) {
    if (kept[i]) out.push_back(std::move(batch[i]));
  }
  return out;
}

DistinctPathAppender::DistinctPathAppender(PathList& list) : wide_(&list) {
  PathList held = std::move(list);
  list.clear();
  list.reserve(held.size());
  for (std::u16string& path : held) Append(std::move(path));
}

DistinctPathAppender::DistinctPathAppender(CompactPaths& list) : compact_(&list) {
  CompactPaths held = std::move(list);
  list.clear();
  list.reserve(held.size());
  std::u16string path;
  for (size_t i = 0; i < held.size(); ++i) {
    held.CopyInto(i, path);
    Append(std::move(path));
  }
}

size_t DistinctPathAppender::Find(uint64_t hash, std::u16string_view path) const {
  const size_t mask = slots_.size() - 1;
  const uint64_t tag = hash >> 32;
  for (size_t at = static_cast<size_t>(tag) & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) return at;
    if ((slot >> 32) != tag) continue;
    const size_t index = (slot & 0xFFFFFFFFu) - 1;
    if (wide_) {
      if (SamePath((*wide_)[index], path)) return at;
    } else {
      compact_->CopyInto(index, entry_);
      if (SamePath(entry_, path)) return at;
    }
  }
}

void DistinctPathAppender::Grow() { GrowHashSlots(&slots_, 64); }

bool DistinctPathAppender::Append(std::u16string&& path) {
  if (path.empty()) return false;
  // At most three quarters full.
  if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
  const uint64_t hash = KeyHash(path);
  const size_t at = Find(hash, path);
  if (slots_[at] != 0) return false;
  if (wide_) {
    wide_->push_back(std::move(path));
  } else {
    compact_->push_back(path);
  }
  slots_[at] = ((hash >> 32) << 32) | static_cast<uint64_t>(ListSize());
  ++used_;
  return true;
}

namespace {

// The rows a move takes: each index within the list once, in the given order. Repeats and
// indices outside the list are ignored.
std::vector<int32_t> DistinctMovedRows(size_t listSize, const std::vector<int32_t>& indices) {
  std::vector<int32_t> rows;
  std::vector<bool> seen(listSize, false);
  for (int32_t index : indices) {
    if (index < 0 || static_cast<size_t>(index) >= listSize || seen[index]) continue;
    seen[index] = true;
    rows.push_back(index);
  }
  return rows;
}

}  // namespace

int32_t MoveInsertionPosition(size_t listSize, const std::vector<int32_t>& indices,
                              int32_t target) {
  const int32_t size = static_cast<int32_t>(listSize);
  target = std::clamp(target, 0, size);
  const std::vector<int32_t> rows = DistinctMovedRows(listSize, indices);
  const auto valid = static_cast<int32_t>(rows.size());
  const auto below = static_cast<int32_t>(
      std::count_if(rows.begin(), rows.end(), [target](int32_t row) { return row < target; }));
  return std::clamp(target - below, 0, size - valid);
}

PathList MoveListItems(const PathList& list, const std::vector<int32_t>& indices, int32_t target) {
  const std::vector<int32_t> rows = DistinctMovedRows(list.size(), indices);
  if (rows.empty()) return list;
  std::vector<bool> marked(list.size(), false);
  PathList moved;
  moved.reserve(rows.size());
  for (int32_t row : rows) {
    marked[row] = true;
    moved.push_back(list[row]);
  }
  PathList remaining;
  remaining.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (!marked[i]) remaining.push_back(list[i]);
  }
  const int32_t position = MoveInsertionPosition(list.size(), rows, target);
  remaining.insert(remaining.begin() + position, moved.begin(), moved.end());
  return remaining;
}

int32_t MapIndexAfterMove(int32_t index, const std::vector<int32_t>& indices, int32_t position) {
  if (index < 0) return index;
  // Each moved row counts once; negative rows name nothing.
  std::unordered_set<int32_t> seen;
  seen.reserve(indices.size());
  int32_t rank = 0;
  int32_t below = 0;
  for (int32_t row : indices) {
    if (row < 0 || !seen.insert(row).second) continue;
    if (row == index) return position + rank;
    if (row < index) ++below;
    ++rank;
  }
  const int32_t shifted = index - below;
  return shifted < position ? shifted : shifted + rank;
}
