/*
 * Feeds DSD bytes, interleaved one per channel, to the packer and compares the DoP bytes it
 * writes. Two DSD frames make one DoP frame, and Pack returns the number of DoP frames. The marker
 * phase and an odd leftover frame live in the packer between calls, so several tests depend on the
 * order of their Pack calls. The last test covers the DSD rate helpers.
 */
#include "engine/DopPacker.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/DsdRateName.h"

namespace {

std::vector<uint8_t> Bytes(const PoolBuf& b) { return {b.data, b.data + b.size}; }

TEST(DopPackerTest, PacksTwoChannelsInBothContainers) {
  struct Case {
    int32_t container;
    std::vector<uint8_t> expected;
  };
  // The left channel owns 0x12 and then 0x56. Samples are little-endian, so the later byte comes
  // first and the marker last; the 32-bit container adds a zero byte below them.
  const Case cases[] = {
      {DopPacker::kContainer24, {0x56, 0x12, 0x05, 0x78, 0x34, 0x05}},
      {DopPacker::kContainer32, {0x00, 0x56, 0x12, 0x05, 0x00, 0x78, 0x34, 0x05}},
  };
  const uint8_t in[] = {0x12, 0x34, 0x56, 0x78};
  for (const auto& c : cases) {
    DopPacker p;
    p.Init(2, false, c.container);
    PoolBuf out;
    EXPECT_EQ(p.Pack(in, 2, out), 1);
    EXPECT_EQ(Bytes(out), c.expected) << "container " << c.container;
    // One frame was written, so the phase has flipped and the next marker would be 0xFA.
    EXPECT_TRUE(p.markerPhase);
  }
}

TEST(DopPackerTest, LsbFirstInputIsBitReversed) {
  DopPacker p;
  p.Init(1, true, DopPacker::kContainer24);
  const uint8_t in[] = {0x01, 0x03};
  PoolBuf out;
  ASSERT_EQ(p.Pack(in, 2, out), 1);
  // 0x01 reverses to 0x80 and 0x03 to 0xC0; the later byte, 0xC0, is stored first.
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0xC0, 0x80, 0x05}));
}

TEST(DopPackerTest, OddFrameCarriesAndMarkersAlternateAcrossCalls) {
  DopPacker p;
  p.Init(1, false, DopPacker::kContainer24);
  PoolBuf out;
  const uint8_t a[] = {0x11, 0x22, 0x33};
  ASSERT_EQ(p.Pack(a, 3, out), 1);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x22, 0x11, 0x05}));
  EXPECT_TRUE(p.HasPending());
  // Zero frames keep the carried frame.
  EXPECT_EQ(p.Pack(a, 0, out), 0);
  EXPECT_TRUE(p.HasPending());
  const uint8_t b[] = {0x44};
  ASSERT_EQ(p.Pack(b, 1, out), 1);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x44, 0x33, 0xFA}));
  EXPECT_FALSE(p.HasPending());
  // A lone frame with nothing carried gives nothing yet.
  EXPECT_EQ(p.Pack(b, 1, out), 0);
  // The buffer still held three bytes from the call before, so a Pack without output must also
  // clear the size.
  EXPECT_EQ(out.size, 0u);
  const uint8_t c[] = {0x55, 0x66, 0x77};
  ASSERT_EQ(p.Pack(c, 3, out), 2);
  // The carried 0x44 and three new bytes make two frames. The marker resumes at 0x05 after the
  // earlier 0xFA, as the call without output did not flip it.
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x55, 0x44, 0x05, 0x77, 0x66, 0xFA}));
}

TEST(DopPackerTest, ResetRestartsMarkerAndDropsCarriedFrame) {
  DopPacker p;
  p.Init(1, false, DopPacker::kContainer24);
  PoolBuf out;
  const uint8_t a[] = {0x11, 0x22, 0x33};
  p.Pack(a, 3, out);
  p.Reset();
  EXPECT_FALSE(p.markerPhase);
  EXPECT_FALSE(p.HasPending());
  const uint8_t b[] = {0x44, 0x55};
  ASSERT_EQ(p.Pack(b, 2, out), 1);
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{0x55, 0x44, 0x05}));
}

TEST(DopPackerTest, RejectsNullSourceAndNegativeCounts) {
  DopPacker p;
  p.Init(2, false, DopPacker::kContainer32);
  PoolBuf out;
  EXPECT_EQ(p.Pack(nullptr, 4, out), 0);
  const uint8_t in[] = {1, 2};
  EXPECT_EQ(p.Pack(in, -1, out), 0);
  EXPECT_EQ(out.size, 0u);
}

TEST(DsdRateNameTest, NamesAndNormalisesRates) {
  struct Case {
    int32_t rate;
    int32_t bits;
    const char* name;
  };
  // Lower rates count DSD bytes per second and are multiplied by 8: 352800 * 8 = 2822400. From
  // 2000000 up they are already bit rates and come back unchanged.
  const Case cases[] = {
      {352800, 2822400, "DSD64"},
      {384000, 3072000, "DSD64"},
      {176400, 1411200, ""},
      {2822400, 2822400, "DSD64"},
      {705600, 5644800, "DSD128"},
      {768000, 6144000, "DSD128"},
      {1411200, 11289600, "DSD256"},
      {12288000, 12288000, "DSD256"},
      {22579200, 22579200, "DSD512"},
      {49152000, 49152000, "DSD1024"},
      {2000000, 2000000, ""},
      {0, 0, ""},
      {-5, -5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DsdBitRateOf(c.rate), c.bits) << c.rate;
    EXPECT_STREQ(DsdRateName(c.rate), c.name) << c.rate;
  }
}

}  // namespace
