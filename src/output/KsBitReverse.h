#pragma once
// Bit reversal of DSD bytes (bit 0 becomes bit 7): LSB-first sources to MSB-first devices and back.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ksdetail {
constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
    t[i] = r;
  }
  return t;
}
inline constexpr std::array<uint8_t, 256> kReverseTable = MakeReverseTable();
}  // namespace ksdetail

inline uint8_t DsdReverseBits(uint8_t b) { return ksdetail::kReverseTable[b]; }

inline void DsdReverseBitsCopy(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = ksdetail::kReverseTable[src[i]];
}
