#include "browser/PathLists.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {

constexpr size_t kCancelCheckEvery = 4096;

std::u16string AsciiLowerKey(std::u16string_view path) {
  std::u16string key(path);
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  return key;
}

// The batch without repeats; cancelled() is asked at every kCancelCheckEvery-th entry.
template <typename Cancelled>
PathList DedupePaths(const PathList& existing, const PathList& batch, Cancelled cancelled) {
  std::unordered_set<std::u16string> keys;
  keys.reserve(existing.size() + batch.size());
  for (const std::u16string& path : existing) {
    if (!path.empty()) keys.insert(AsciiLowerKey(path));
  }
  PathList out;
  for (size_t i = 0; i < batch.size(); ++i) {
    if ((i + 1) % kCancelCheckEvery == 0 && cancelled()) return {};
    const std::u16string& path = batch[i];
    if (path.empty()) continue;
    if (keys.insert(AsciiLowerKey(path)).second) out.push_back(path);
  }
  return out;
}

}  // namespace

PathList DedupeImportPaths(const PathList& existing, const PathList& batch, const bool* cancel) {
  return DedupePaths(existing, batch, [cancel] { return cancel && *cancel; });
}

PathList DedupeImportPaths(const PathList& existing, const PathList& batch,
                           const std::atomic<bool>* cancel) {
  return DedupePaths(existing, batch,
                     [cancel] { return cancel && cancel->load(std::memory_order_relaxed); });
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
