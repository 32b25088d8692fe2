#pragma once
// Integer scaling shared by the skin engine, the painters and the windows: a × b / c over a 64-bit
// product, rounded half away from zero. A zero divisor or a result outside ±2147483647 gives −1,
// as callers written for the classic Windows helper expect.

#include <cstdint>
#include <limits>

constexpr int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t divisor = c;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  const int64_t half = divisor / 2;
  const int64_t q = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (q > kMax || q < -kMax) return -1;
  return static_cast<int32_t>(q);
}

// A 64-bit sum or product of skin numbers brought back into int32 (saturating).
constexpr int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
