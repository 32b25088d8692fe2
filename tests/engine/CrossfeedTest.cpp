/*
 * Drives the crossfeed through Configure, SetLevel and SetEnabled, then lets Process rewrite
 * interleaved samples in place. Coefficients are held against fixed numbers. Processed audio is
 * judged by channel energy, by an untouched copy of the input, or by a second instance fed the
 * same samples in one piece.
 */
#include "engine/Crossfeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The third field is the frame size in bytes: six float channels give 6 * 4 = 24.
AudioOutputFormat Format(int32_t sampleFormat, int32_t channels = 2, int32_t rate = 48000) {
  return {rate, channels, channels * PcmBytesPerSample(sampleFormat), sampleFormat, 0};
}

TEST(CrossfeedTest, CoefficientsOfTheThreeLevels) {
  struct Case {
    int32_t level;
    float outScale;
  };
  const Case cases[] = {{0, 3.4240f}, {1, 2.4732f}, {2, 2.0048f}};
  Crossfeed cf;
  cf.Configure(48000, 2);
  for (const Case& c : cases) {
    cf.SetLevel(c.level);
    EXPECT_NEAR(cf.Coefficients().outScale, c.outScale, 1e-4) << c.level;
  }
  // At a 1000 Hz rate the corner is 490 Hz, not 700 Hz.
  cf.Configure(1000, 2);
  // 490 is 0.49 of the rate, which caps the corner below half the rate. The pole is exp(-2 pi *
  // 0.49), about 0.046, with 2 pi at float precision.
  const double d = std::exp(-6.2831854820251465 * 490.0 / 1000.0);
  EXPECT_FLOAT_EQ(cf.Coefficients().crossPole, static_cast<float>(d));
  // Without a rate the coefficients pass audio through.
  cf.Configure(0, 2);
  EXPECT_EQ(cf.Coefficients().directGain, 1.0f);
  EXPECT_EQ(cf.Coefficients().outScale, 1.0f);
}

TEST(CrossfeedTest, LeftOnlyLowToneReachesBothChannelsAtStrongLevel) {
  Crossfeed cf;
  cf.Configure(48000, 2);
  cf.SetLevel(2);
  cf.SetEnabled(true);
  constexpr int kFrames = 48000;
  std::vector<float> v(2 * kFrames, 0.0f);
  // Only even indexes, the left channel, are written. The right stays zero, so whatever energy it
  // shows later came from the crossfeed.
  for (int i = 0; i < kFrames; ++i)
    v[2 * i] = static_cast<float>(0.1 * std::sin(2 * kPi * 50 * i / 48000));
  cf.Process(v.data(), kFrames, Format(kPcmFloat));
  double l = 0, r = 0;
  // Skips the first half second while the filters settle. The 24000 frames left hold 25 whole
  // periods of 50 Hz.
  for (int i = kFrames / 2; i < kFrames; ++i) {
    l += v[2 * i] * v[2 * i];
    r += v[2 * i + 1] * v[2 * i + 1];
  }
  EXPECT_NEAR(10 * std::log10(l / r), 0.0, 0.5);
}

TEST(CrossfeedTest, OnlyTheFirstTwoChannelsOfSupportedFormatsChange) {
  Crossfeed cf;
  cf.Configure(48000, 6);
  cf.SetEnabled(true);
  std::vector<float> surround(6 * 256);
  for (size_t i = 0; i < surround.size(); ++i) surround[i] = std::sin(0.01f * i);
  const std::vector<float> before = surround;
  cf.Process(surround.data(), 256, Format(kPcmFloat, 6));
  bool frontChanged = false;
  for (int f = 0; f < 256; ++f) {
    // Compares bit patterns, so even a zero that changed sign would fail.
    for (int c = 2; c < 6; ++c)
      ASSERT_EQ(std::memcmp(&surround[6 * f + c], &before[6 * f + c], 4), 0);
    frontChanged = frontChanged || surround[6 * f] != before[6 * f];
  }
  EXPECT_TRUE(frontChanged);

  for (int32_t fmt : {kPcmS24, kPcmDouble}) {
    std::vector<uint8_t> block(2 * 8 * 64, 0x35);
    const std::vector<uint8_t> same = block;
    cf.Process(block.data(), 64, Format(fmt));
    EXPECT_EQ(block, same) << fmt;
  }

  // An s32 sample driven past full scale is written as the largest value.
  cf.SetLevel(0);
  std::vector<int32_t> s32(2 * 16, 2147483647);
  cf.Process(s32.data(), 16, Format(kPcmS32));
  EXPECT_EQ(s32.back(), 2147483647);
}

TEST(CrossfeedTest, LevelIsClampedAndAnUnchangedLevelKeepsTheFilters) {
  Crossfeed cf;
  cf.Configure(48000, 2);
  cf.SetEnabled(true);
  cf.SetLevel(7);
  EXPECT_EQ(cf.Level(), 2);
  // Two halves of one block give the block's result only when the state survives in between.
  std::vector<float> whole(2 * 200), halves;
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = (i % 2) ? 0.0f : 0.5f;
  halves = whole;
  Crossfeed ref;
  ref.Configure(48000, 2);
  ref.SetEnabled(true);
  ref.SetLevel(2);
  ref.Process(whole.data(), 200, Format(kPcmFloat));
  cf.Process(halves.data(), 100, Format(kPcmFloat));
  cf.SetLevel(2);
  // Frame 100 starts at float 200, two floats per frame. A filter reset by the repeated SetLevel
  // would alter the samples from here on.
  cf.Process(halves.data() + 200, 100, Format(kPcmFloat));
  EXPECT_EQ(halves, whole);
}

}  // namespace
