// The endpoint output on the real ALSA backend, through the "null" PCM that every machine has
// (which plays in real time: the writes here are short).
#include <gtest/gtest.h>

#include <vector>

#include "output/RenderDevices.h"
#include "output/WasapiAudioOutput.h"

namespace {

// The device list names what a user plays to; "null" is not among them but opens by its id.
TEST(WasapiAlsa, NullPcmIsReachableByIdButNotListed) {
  for (const auto& d : EnumerateRenderDevices()) EXPECT_NE(d.id, u"null");
  EXPECT_FALSE(GetRenderDeviceFriendlyName(u"null").empty());
}

TEST(WasapiAlsa, ATenthOfASecondOnTheNullPcmSharedAndExclusive) {
  for (bool exclusive : {false, true}) {
    WasapiAudioOutput out;
    out.SetDeviceId(u"null");
    out.SetExclusive(exclusive);
    out.SetFormatHint(44100, 2);
    ASSERT_TRUE(out.Open()) << out.LastError();
    EXPECT_EQ(out.IsExclusive(), exclusive);
    const AudioOutputFormat f = out.Format();
    ASSERT_TRUE(f.IsUsable());
    if (exclusive) {
      EXPECT_EQ(f.sampleRate, 44100);
      EXPECT_EQ(f.sampleFormat, kPcmS32);  // 24 valid bits in 32, the first probe
    }
    std::vector<uint8_t> tenth(static_cast<size_t>(f.sampleRate / 10) * f.frameBytes, 0);
    ASSERT_TRUE(out.Write(tenth.data(), static_cast<int32_t>(tenth.size()))) << out.LastError();
    out.Drain();
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.LastErrorCode(), 0);
  }
}

TEST(WasapiAlsa, DopOnTheNullPcmRunsWithoutAnEndpointVolume) {
  WasapiAudioOutput out;
  out.SetDeviceId(u"null");
  out.SetDop(true, 176400, 2);
  ASSERT_TRUE(out.Open()) << out.LastError();
  EXPECT_TRUE(out.IsExclusive());
  EXPECT_EQ(out.Format().sampleRate, 176400);
  EXPECT_EQ(out.Format().sampleFormat, kPcmS32);
  out.SetVolume(0.5f);  // the null PCM has no mixer: only logged
  std::vector<uint8_t> block(static_cast<size_t>(out.Format().frameBytes) * 1764, 0x69);
  EXPECT_TRUE(out.Write(block.data(), static_cast<int32_t>(block.size())));
  out.Close();
}

}  // namespace
