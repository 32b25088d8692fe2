// The whole chain on a real file: FFmpeg decoder -> engine -> WASAPI output -> simulated device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/AudioDecoderHost.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "lib/text/Utf.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

constexpr int kRate = 44100;

TEST(EndToEndTest, FlacPlaysIntoTheDeviceExactlyAsFFmpegDecodesIt) {
  ztest::TempDir dir;
  const auto flac = dir / "tone.flac";
  ASSERT_TRUE(
      ztest::RunFfmpeg("-f lavfi -i \"anoisesrc=d=2:c=pink:r=44100:a=0.5:s=7\" -ac 2 "
                       "-sample_fmt s16 -c:a flac \"" +
                       flac.string() + "\""));
  std::vector<float> expected;
  ASSERT_TRUE(ztest::DecodeWithTool(flac, expected));
  ASSERT_EQ(expected.size(), 2u * 2 * kRate);

  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock(clock);
  zaudio::SimEndpointConfig cfg;
  cfg.mixFormat = zaudio::WaveFormat::Extensible(kRate, 2, 32, 32, true, 0x3);
  auto ep = zaudio::SimEndpoint::Create(cfg);
  zaudio::SimEndpointEnumerator devices;
  devices.Add(ep);
  zaudio::ScopedDeviceEnumerator scopedDevices(devices);
  ztest::ClockPump pump(clock, 5);
  pump.Start();
  {
    Player player;
    player.Engine()->consoleQuiet.store(true);
    ASSERT_TRUE(player.Open(Utf8ToWide(flac.string()))) << player.LastError();
    ASSERT_TRUE(player.Play()) << player.LastError();
    for (int i = 0; i < 20000 && (player.GetState() != 0 || player.Engine()->running.load()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(player.Engine()->finished.load()) << player.LastError();
  }
  pump.Stop();

  const std::vector<uint8_t> all = ep->Captured();
  std::vector<float> got;
  size_t at = 0;
  for (const auto& r : ep->Releases()) {
    const size_t n = static_cast<size_t>(r.frames) * 8;
    if (!r.silent) {
      const size_t first = got.size();
      got.resize(first + n / 4);
      std::memcpy(got.data() + first, all.data() + at, n);
    }
    at += n;
  }
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

}  // namespace
