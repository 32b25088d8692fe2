#pragma once
// 64-bit FNV-1a, the hash of every string-keyed map in the program.

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr uint64_t kFnv1a64Prime = 0x100000001b3ULL;

// Folds one byte into a running hash.
constexpr uint64_t Fnv1a64Step(uint64_t h, uint8_t byte) { return (h ^ byte) * kFnv1a64Prime; }

// The hash of a byte string.
constexpr uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t h = kFnv1a64OffsetBasis;
  for (const char c : bytes) h = Fnv1a64Step(h, static_cast<uint8_t>(c));
  return h;
}

// Folding a zero byte is a bare multiplication, so a code unit below 0x100 takes one multiplication
// by the prime squared in place of two in a row.
inline constexpr uint64_t kFnv1a64PrimeSquared = kFnv1a64Prime * kFnv1a64Prime;

// Folds one UTF-16 code unit into a running hash, as its UTF-16LE bytes (low byte first). The
// hashes of every prefix of a text come out of one pass this way.
constexpr uint64_t Fnv1a64Unit(uint64_t h, char16_t unit) {
  if (unit < 0x100) return (h ^ unit) * kFnv1a64PrimeSquared;
  h = Fnv1a64Step(h, static_cast<uint8_t>(unit & 0xFF));
  return Fnv1a64Step(h, static_cast<uint8_t>(unit >> 8));
}

// The hash of UTF-16 text as its UTF-16LE bytes: each code unit low byte first.
constexpr uint64_t Fnv1a64(std::u16string_view units) {
  uint64_t h = kFnv1a64OffsetBasis;
  for (const char16_t unit : units) h = Fnv1a64Unit(h, unit);
  return h;
}

// Hash of string-keyed maps: FNV-1a over the key's bytes, with lookup by std::string_view (no
// allocation on a hit when the map's equality is std::equal_to<>).
struct Fnv1aKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const noexcept {
    return static_cast<size_t>(Fnv1a64(key));
  }
};

// The same for wide keys (paths, path keys): FNV-1a over the UTF-16LE bytes.
struct Fnv1aWideKeyHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view key) const noexcept {
    return static_cast<size_t>(Fnv1a64(key));
  }
};
