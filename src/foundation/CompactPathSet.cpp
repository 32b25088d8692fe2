/*
 * Keeps a set of paths as an open-addressing hash table over a path list. A taken slot packs the
 * path's 32-bit hash above its list index plus one, so zero marks a free slot. Lookup and
 * insertion share one linear probe.
 */
#include "foundation/CompactPathSet.h"

#include <string>

#include "foundation/Fnv1a.h"
#include "foundation/PathText.h"

namespace {

constexpr size_t kFirstSlots = 64;
constexpr uint64_t kIndexBits = 0xFFFFFFFFu;

}  // namespace

uint32_t CompactPathSet::Hash(std::u16string_view path) {
  uint64_t h = kFnv1a64OffsetBasis;
  // Paths that Find takes as equal must hash alike, as a differing hash skips the comparison.
  for (const char16_t unit : path) h = Fnv1a64Unit(h, PathKeyUnit(unit));
  // FNV's low bits alone spread poorly over a table of a power of two: its high bits are mixed in.
  return static_cast<uint32_t>((h * 0x9E3779B97F4A7C15ULL) >> 32);
}

size_t CompactPathSet::Find(std::u16string_view path, uint32_t hash) const {
  // Needs a power-of-two table with a free slot, or the probe would not end.
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0 || static_cast<uint32_t>(slot >> 32) != hash) {
      if (slot == 0) return at;
      continue;
    }
    const size_t index = static_cast<size_t>(slot & kIndexBits) - 1;
    if constexpr (kCaseSensitivePaths) {
      if (paths_.Equals(index, path)) return at;
    } else {
      std::u16string member;
      paths_.CopyInto(index, member);
      if (SamePath(member, path)) return at;
    }
  }
}

void GrowHashSlots(std::vector<uint64_t>* slots, size_t first) {
  std::vector<uint64_t> old = std::move(*slots);
  slots->assign(old.empty() ? first : old.size() * 2, 0);
  const size_t mask = slots->size() - 1;
  for (const uint64_t slot : old) {
    if (slot == 0) continue;
    // The stored hash gives the new home slot, so no path is read again.
    size_t at = static_cast<size_t>(slot >> 32) & mask;
    while ((*slots)[at] != 0) at = (at + 1) & mask;
    (*slots)[at] = slot;
  }
}

void CompactPathSet::Grow() { GrowHashSlots(&slots_, kFirstSlots); }

// Growth comes before Find because it moves slots. With 64 slots, the 49th path gives 196 > 192
// and doubles them to 128.
bool CompactPathSet::Insert(std::u16string_view path) {
  // At most three quarters of the slots are taken.
  if ((paths_.size() + 1) * 4 > slots_.size() * 3) Grow();
  const uint32_t hash = Hash(path);
  const size_t at = Find(path, hash);
  if (slots_[at] != 0) return false;
  paths_.push_back(path);
  slots_[at] = (static_cast<uint64_t>(hash) << 32) | paths_.size();
  return true;
}

bool CompactPathSet::Contains(std::u16string_view path) const {
  // An empty set may have no slots, which Find cannot probe.
  if (paths_.empty()) return false;
  return slots_[Find(path, Hash(path))] != 0;
}

void CompactPathSet::Clear() {
  paths_ = CompactPaths();
  slots_ = std::vector<uint64_t>();
}
