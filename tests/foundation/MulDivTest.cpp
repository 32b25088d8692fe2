/*
 * Checks a 32-bit multiply-and-divide that rounds halves away from zero, and a clamp from 64 to 32
 * bits.
 */
#include "foundation/MulDiv.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesZeroDivisorsAndOverflow) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t a, b, c, want;
  };
  // A zero divisor or a result outside the range gives -1. The range is symmetric, so kMin itself
  // is refused although it fits the type, while kMin / 2 passes. kMax * kMax needs 62 bits, which
  // is why the product is formed in 64 before dividing.
  static const Case kCases[] = {
      {550, 65, 96, 372},        // 372.40
      {3, 1, 2, 2},              // 1.5 up
      {-3, 1, 2, -2},            // -1.5 away from zero
      {3, -1, 2, -2},            //
      {3, 1, -2, -2},            // negative divisor
      {-3, -1, -2, -2},          //
      {5, 1, 4, 1},              // 1.25
      {7, 1, 4, 2},              // 1.75
      {-40, 6750, 10000, -27},   //
      {3, 6750, 10000, 2},       // 2.025
      {1, 1, 3, 0},              //
      {2, 1, 3, 1},              //
      {0, 5, 7, 0},              //
      {10, 10, 0, -1},           // zero divisor
      {0, 0, 0, -1},             //
      {kMax, 2, 1, -1},          // overflow
      {kMax, kMax, kMax, kMax},  // 64-bit product
      {kMin, 1, 1, -1},          // outside ±2147483647
      {kMin, -1, 1, -1},         //
      {kMin, 1, 2, kMin / 2},    //
      {-kMax, 1, 1, -kMax},      //
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << " * " << c.b << " / " << c.c;
  }
}

TEST(MulDiv, SumsOfSkinNumbersSaturate) {
  // 2 to the 40th has only zeros in its low 32 bits, so a plain cast would give 0 instead of the
  // limit.
  EXPECT_EQ(ClampToInt32(int64_t{1} << 40), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(ClampToInt32(-(int64_t{1} << 40)), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ClampToInt32(-5), -5);
}

}  // namespace
