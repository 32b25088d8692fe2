// Objects the UI thread reaches are never destroyed under it: short tracks switch gaplessly (each
// switch replaces the decoder) while the UI thread stops and restarts playback and a status
// thread polls what the status display reads. Meant for the ThreadSanitizer build
// (scripts/test --tsan), where any race fails the run; the plain build checks it ends cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/AudioOut.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/FakeDecoder.h"
#include "support/TempDir.h"

namespace player_lifetime_test {

namespace {

using zaudio::WaveFormat;
using ztest::Eventually;

constexpr int32_t kRate = 48000;
constexpr double kShortTrackSeconds = 0.05;
constexpr int kRounds = 12;
constexpr int kSwitchesPerRound = 3;

TEST(PlayerLifetimeTest, GaplessLoopUnderStopPlayAndStatusPolls) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock{clock};
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator scopedDevices{devices};
  zaudio::SimEndpointConfig cfg;
  cfg.mixFormat = WaveFormat::Extensible(kRate, 2, 32, 32, true, 0x3);
  devices.Add(zaudio::SimEndpoint::Create(cfg));
  ztest::FakeDecoderFactory decoders;
  AudioDecoderHost::SetFactory([&decoders](int32_t) { return decoders.Create(); });
  ztest::TempDir dir;
  std::vector<std::u16string> paths;
  for (const char* name : {"a.flac", "b.flac"}) {
    const std::string p = (dir / name).string();
    ztest::WriteFile(p, "x");
    paths.emplace_back(p.begin(), p.end());
    decoders.AddPcmTrack(paths.back(), kRate, 2, kShortTrackSeconds);
  }
  ztest::ClockPump pump{clock, 5};
  pump.Start();
  {
    Player player;
    Player::Impl& e = *player.Engine();
    e.consoleQuiet.store(true);
    e.gaplessEnabled.store(true);

    std::atomic<bool> polling{true};
    std::atomic<int64_t> polls{0};
    std::thread status([&] {
      while (polling.load()) {
        (void)player.OutputDsdMode();
        (void)player.GetState();
        (void)player.Position();
        (void)player.CurrentPath();
        (void)player.LastError();
        (void)player.SetNextTrack(paths[1]);
        polls.fetch_add(1);
        std::this_thread::yield();
      }
    });

    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      ASSERT_TRUE(player.Open(paths[0]));
      {
        std::lock_guard<std::mutex> g(e.nextTrackLock);
        e.stagedNextPath = paths[1];
      }
      const int opens = decoders.OpenCount();
      ASSERT_TRUE(player.Play());
      // Stops land at different points of the switching: before, between and after switches.
      const int wanted = round % (kSwitchesPerRound + 1);
      EXPECT_TRUE(
          Eventually([&] { return decoders.OpenCount() >= opens + wanted || !e.running.load(); }));
      if (round % 2 == 0) {
        player.Close();
      } else {
        EXPECT_TRUE(player.Shutdown(5000));
      }
      EXPECT_FALSE(e.running.load());
      EXPECT_EQ(player.GetState(), 0);
    }
    EXPECT_TRUE(Eventually([&] { return polls.load() > 0; }));
    polling.store(false);
    status.join();
  }
  pump.Stop();
  AudioDecoderHost::SetFactory({});
}

}  // namespace

}  // namespace player_lifetime_test
