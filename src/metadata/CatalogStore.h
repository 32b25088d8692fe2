#pragma once
// Storage of the artist catalogue, built once and then only read: texts in large stable blocks,
// and an open-addressing hash table keyed by those texts (FNV-1a, hashes kept in the slots), so
// loading costs no allocation per name and lookups take string views.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Fnv1a.h"

// Appends texts into blocks that never move; views stay valid as long as the arena lives.
class TextArena {
 public:
  std::u16string_view Store(std::u16string_view text);

 private:
  // Blocks start small (a small catalogue touches little fresh memory) and double up to a cap.
  static constexpr size_t kFirstBlockUnits = 4 * 1024;
  static constexpr size_t kMaxBlockUnits = 256 * 1024;
  std::vector<std::unique_ptr<char16_t[]>> blocks_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

// Entries sit in one dense array in insertion order; the probe table holds only a hash tag and the
// entry's index per slot, so probing touches little memory.
template <typename V>
class TextHashMap {
 public:
  size_t Size() const { return entries_.size(); }

  // Sizes the table for count entries without growing on the way.
  void Reserve(size_t count) {
    entries_.reserve(count);
    if (count * 2 > slots_.size()) Rehash(std::bit_ceil(std::max(kFirstSlots, count * 2)));
  }

  const V* Find(std::u16string_view key) const { return Find(key, Fnv1a64(key)); }
  // The same with the key's hash (Fnv1a64) computed by the caller.
  const V* Find(std::u16string_view key, uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(hash);; i = (i + 1) & mask_) {
      const uint64_t slot = slots_[i];
      if (slot == 0) return nullptr;
      if (Tag(slot) == Tag(hash)) {
        const Entry& e = entries_[Index(slot)];
        if (e.key == key) return &e.value;
      }
    }
  }
  V* Find(std::u16string_view key) {
    return const_cast<V*>(static_cast<const TextHashMap&>(*this).Find(key));
  }

  // The value of key, inserted with a copy of the key in the arena when absent; the flag says
  // whether it was inserted. Value pointers stay valid until the next insertion.
  std::pair<V*, bool> TryEmplace(std::u16string_view key, TextArena& arena, V value = V()) {
    return TryEmplace(key, Fnv1a64(key), arena, std::move(value));
  }
  // The same with the key's hash (Fnv1a64) computed by the caller.
  std::pair<V*, bool> TryEmplace(std::u16string_view key, uint64_t hash, TextArena& arena,
                                 V value) {
    return Emplace(
        key, hash, [&] { return arena.Store(key); }, std::move(value));
  }
  // The same for a key that stays valid as long as the map (a text already in the arena): the
  // entry keeps the view itself.
  std::pair<V*, bool> TryEmplaceStored(std::u16string_view storedKey, uint64_t hash, V value) {
    return Emplace(
        storedKey, hash, [&] { return storedKey; }, std::move(value));
  }

  // Starts loading the slot a hash probes first, so that a batch of insertions overlaps its
  // memory waits.
  void Prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Home(hash)]);
  }

  template <typename F>
  void ForEach(F&& f) const {
    for (const Entry& e : entries_) f(e.key, e.value);
  }

 private:
  // The value of key, inserted with the view store() gives when absent.
  template <typename Store>
  std::pair<V*, bool> Emplace(std::u16string_view key, uint64_t hash, Store&& store, V value) {
    if ((entries_.size() + 1) * 2 > slots_.size())
      Rehash(slots_.empty() ? kFirstSlots : slots_.size() * 2);
    size_t i = Home(hash);
    for (; slots_[i] != 0; i = (i + 1) & mask_) {
      if (Tag(slots_[i]) != Tag(hash)) continue;
      Entry& e = entries_[Index(slots_[i])];
      if (e.key == key) return {&e.value, false};
    }
    slots_[i] = Slot(hash, entries_.size());
    entries_.push_back(Entry{hash, store(), std::move(value)});
    return {&entries_.back().value, true};
  }

  struct Entry {
    uint64_t hash = 0;
    std::u16string_view key;
    V value{};
  };
  static constexpr size_t kFirstSlots = 64;
  static constexpr uint64_t kSpread = 0x9E3779B97F4A7C15ULL;
  static constexpr uint64_t kIndexMask = 0xFFFFFFFFULL;

  // A slot: the hash's high half as a tag and the entry index plus one (0 marks an empty slot).
  static uint64_t Slot(uint64_t hash, size_t index) {
    return (hash & ~kIndexMask) | static_cast<uint64_t>(index + 1);
  }
  static uint64_t Tag(uint64_t value) { return value & ~kIndexMask; }
  static size_t Index(uint64_t slot) { return static_cast<size_t>((slot & kIndexMask) - 1); }
  // The first slot of a hash: its well-mixed high bits (FNV's low bits cluster).
  size_t Home(uint64_t hash) const { return static_cast<size_t>((hash * kSpread) >> shift_); }

  void Rehash(size_t slotCount) {
    slots_.assign(slotCount, 0);
    mask_ = slotCount - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slotCount));
    for (size_t n = 0; n < entries_.size(); ++n) {
      size_t i = Home(entries_[n].hash);
      while (slots_[i] != 0) i = (i + 1) & mask_;
      slots_[i] = Slot(entries_[n].hash, n);
    }
  }

  std::vector<Entry> entries_;
  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
};
