/*
 * Checks which fed samples the player returns for the present moment. The tests push PCM straight
 * into the engine, move a virtual clock and read mono floats back. ClearVis comes first and the
 * clock moves after the feed, because the time passed since then decides what counts as heard.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "platform/sys/Clock.h"

namespace {

class PlayerVisTest : public ::testing::Test {
 protected:
  // Feeds frames of mono float samples 1, 2, 3, ... (continuing from the last call).
  void FeedMono(int32_t frames, int32_t rate) {
    std::vector<float> block(static_cast<size_t>(frames));
    for (auto& v : block) v = static_cast<float>(++next);
    e().FeedVisPcm(reinterpret_cast<const uint8_t*>(block.data()), frames,
                   AudioOutputFormat{rate, 1, 4, kPcmFloat, 0});
  }
  Player::Impl& e() { return *player.Engine(); }

  zsys::VirtualClock clock;
  // Declared before player, so the virtual clock is in place when the player is built and outlives
  // it.
  zsys::ScopedClock scopedClock{clock};
  Player player;
  int next = 0;
};

TEST_F(PlayerVisTest, ALongReadZeroFillsTheFrontAndReturnsTheNewestSamples) {
  e().ClearVis();
  FeedMono(20000, 44100);
  clock.AdvanceMs(1000);  // everything written has been heard
  std::vector<float> out(20000, -1.0f);
  EXPECT_EQ(player.ReadVisSamples(out.data(), 20000), 16384);
  for (int i = 0; i < 3616; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  // With 16384 samples kept, 20000 - 16384 = 3616 places stay zero, so the first real value is
  // 3617.
  EXPECT_EQ(out[3616], static_cast<float>(20000 - 16384 + 1));
  EXPECT_EQ(out.back(), 20000.0f);
}

TEST_F(PlayerVisTest, ReadsFollowWhatIsPlayingNow) {
  e().ClearVis();
  FeedMono(4410, 44100);
  float last = 0;
  clock.AdvanceMs(50);
  EXPECT_EQ(player.ReadVisSamples(&last, 1), 1);
  // 50 ms at 44100 Hz is 2205 frames, so sample 2205 is heard although 4410 are fed.
  EXPECT_EQ(last, static_cast<float>(4410 - 2205));
  clock.AdvanceMs(150);
  EXPECT_EQ(player.ReadVisSamples(&last, 1), 1);
  // 200 ms have passed but 100 ms were fed, so the read stays on the last sample.
  EXPECT_EQ(last, 4410.0f);
}

TEST_F(PlayerVisTest, FormatsAreMixedToMonoAnd24BitIsIgnored) {
  e().ClearVis();
  const int16_t s16[4] = {16384, -16384, 32767, 32767};  // two stereo frames
  e().FeedVisPcm(reinterpret_cast<const uint8_t*>(s16), 2,
                 AudioOutputFormat{48000, 2, 4, kPcmS16, 3});
  const uint8_t s24[6] = {1, 2, 3, 4, 5, 6};
  e().FeedVisPcm(s24, 1, AudioOutputFormat{48000, 2, 6, kPcmS24, 3});
  clock.AdvanceMs(1000);
  float out[3] = {-1, -1, -1};
  // The 24-bit frame adds nothing to the count. The first stereo frame averages to (16384 - 16384)
  // / 2 = 0.
  EXPECT_EQ(player.ReadVisSamples(out, 3), 2);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_NEAR(out[2], 32767.0f / 32768.0f, 1e-6f);
}

}  // namespace
