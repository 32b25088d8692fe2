/*
 * Checks the two sample kernels on tiny blocks whose results can be worked out by hand: ApplyGain
 * scales a block in place, and MixCrossfade blends a source into the destination. Both take a
 * frame count and read channels and sample type from the format. Their rounding differs: integer
 * gain cuts toward zero, while the crossfade rounds halves away from zero.
 */
#include "engine/GainKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The sample size is passed in by hand and must match the sample type, because the frame size is
// computed from it.
AudioOutputFormat Fmt(int32_t sf, int32_t ch, int32_t bps) {
  AudioOutputFormat f;
  f.sampleRate = 44100;
  f.channels = ch;
  f.frameBytes = ch * bps;
  f.sampleFormat = sf;
  return f;
}

TEST(GainKernelsTest, ApplyGainS16Table) {
  struct Case {
    float gain;
    std::vector<int16_t> in, out;
  };
  // Products are cut toward zero: -3 × 0.5 = -1.5 gives -1, and 20001 × 0.5 gives 10000. Beyond
  // the range they saturate: 32767 × 2 stays 32767.
  const Case cases[] = {
      {1.00005f, {1234, -5}, {1234, -5}},       {0.00005f, {1234, -5}, {0, 0}},
      {2.0f, {32767, -32768}, {32767, -32768}}, {0.5f, {-3, 3}, {-1, 1}},
      {0.5f, {20001, -20001}, {10000, -10000}},
  };
  const auto f = Fmt(kPcmS16, 2, 2);
  for (const auto& c : cases) {
    auto v = c.in;
    ApplyGain(v.data(), 1, c.gain, f);
    EXPECT_EQ(v, c.out) << "gain " << c.gain;
  }
}

TEST(GainKernelsTest, ApplyGainOtherFormats) {
  {  // s24: sign-extended three bytes, saturating
    // Bytes are little-endian. Without sign extension FD FF FF would be read as 16777213 and
    // saturate when doubled, instead of giving -6.
    uint8_t s[6] = {0xFF, 0xFF, 0x7F, 0xFD, 0xFF, 0xFF};  // 8388607, -3
    ApplyGain(s, 1, 2.0f, Fmt(kPcmS24, 2, 3));
    const uint8_t want[6] = {0xFF, 0xFF, 0x7F, 0xFA, 0xFF, 0xFF};  // 8388607, -6
    EXPECT_EQ(std::memcmp(s, want, 6), 0);
    // Starts at the second sample as a mono frame, turning the -6 of the step before back into -3.
    ApplyGain(s + 3, 1, 0.5f, Fmt(kPcmS24, 1, 3));
    const uint8_t half[3] = {0xFD, 0xFF, 0xFF};  // -3
    EXPECT_EQ(std::memcmp(s + 3, half, 3), 0);
  }
  {
    int32_t s[2] = {2147483647, -2147483647 - 1};
    ApplyGain(s, 1, 1.5f, Fmt(kPcmS32, 2, 4));
    EXPECT_EQ(s[0], 2147483647);
    EXPECT_EQ(s[1], -2147483647 - 1);
  }
  {
    float s[2] = {0.75f, -2.0f};
    ApplyGain(s, 1, 2.0f, Fmt(kPcmFloat, 2, 4));
    EXPECT_FLOAT_EQ(s[0], 1.5f);  // no clamp on float
    EXPECT_FLOAT_EQ(s[1], -4.0f);
  }
  {
    double s[1] = {0.25};
    ApplyGain(s, 1, 0.5f, Fmt(kPcmDouble, 1, 8));
    EXPECT_DOUBLE_EQ(s[0], 0.125);
  }
}

TEST(GainKernelsTest, MixCrossfadeWeightsAndRounding) {
  {  // float: weights 0, .25, .5, .75 for src
    std::vector<float> dst = {1, 1, 1, 1};
    const std::vector<float> src = {0, 0, 0, 0};
    // The source's weight is (offset + frame) / total, and the destination keeps the rest: frame 1
    // of 4 leaves 0.75.
    MixCrossfade(dst.data(), src.data(), 4, 0, 4, Fmt(kPcmFloat, 1, 4));
    EXPECT_EQ(dst, (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f}));
  }
  {  // offsets past total keep t at 1
    std::vector<double> dst = {1, 1};
    const std::vector<double> src = {3, 3};
    // 10 / 4 would be a weight of 2.5; held at 1, it gives exactly the source.
    MixCrossfade(dst.data(), src.data(), 2, 10, 4, Fmt(kPcmDouble, 1, 8));
    EXPECT_EQ(dst, (std::vector<double>{3, 3}));
  }
  {  // s16 halves round away from zero
    std::vector<int16_t> dst = {1, -1};
    const std::vector<int16_t> src = {0, 0};
    // Offset 1 of 2 is a weight of one half, so 1 becomes 0.5 and rounds back to 1, and -1 does
    // the same on its side.
    MixCrossfade(dst.data(), src.data(), 1, 1, 2, Fmt(kPcmS16, 2, 2));
    EXPECT_EQ(dst, (std::vector<int16_t>{1, -1}));
  }
  {  // s32 in double
    std::vector<int32_t> dst = {3, -3};
    const std::vector<int32_t> src = {0, 0};
    // Half of 3 is 1.5, which rounds to 2.
    MixCrossfade(dst.data(), src.data(), 1, 1, 2, Fmt(kPcmS32, 2, 4));
    EXPECT_EQ(dst, (std::vector<int32_t>{2, -2}));
  }
  {  // s24 untouched
    uint8_t dst[3] = {1, 2, 3};
    const uint8_t src[3] = {9, 9, 9};
    MixCrossfade(dst, src, 1, 0, 2, Fmt(kPcmS24, 1, 3));
    EXPECT_EQ(dst[0], 1);
  }
}

}  // namespace
