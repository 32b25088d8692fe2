// The volume the user sets reaches the output through the playback thread: the caller only
// stores it, and the next chunk written carries it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/AudioOut.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "lib/text/Utf.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/FakeDecoder.h"
#include "support/TempDir.h"

namespace player_volume_test {

namespace {

constexpr int32_t kRate = 48000;

using ztest::Eventually;

class PlayerVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zaudio::SimEndpointConfig cfg;
    cfg.mixFormat = zaudio::WaveFormat::Extensible(kRate, 2, 32, 32, true, 0x3);
    ep = zaudio::SimEndpoint::Create(cfg);
    devices.Add(ep);
    // The factory captures this, so TearDown has to clear it before the fixture is gone.
    AudioDecoderHost::SetFactory([this](int32_t) { return decoders.Create(); });
    const std::filesystem::path track = dir / "track.flac";
    ztest::WriteFile(track, "x");
    trackPath = Utf8ToWide(track.string());
    decoders.AddPcmTrack(trackPath, kRate, 2, 0.5);
    player = std::make_unique<Player>();
    e().consoleQuiet.store(true);
    // Every sample becomes full scale, so the captured samples are the volume.
    ztest::WriteFile(dir / "fx.lua", "function process(pcm) for i = 1, #pcm do pcm[i] = 1 end end");
    EXPECT_TRUE(e().pcmEffect.Load(Utf8ToWide((dir / "fx.lua").string())));
    pump.Start();
  }
  // The player goes first, while the pump still moves the clock, so a wait on virtual time during
  // shutdown can end. The factory is cleared last, once no player is left to ask it for a decoder.
  void TearDown() override {
    player.reset();
    pump.Stop();
    AudioDecoderHost::SetFactory({});
  }
  Player::Impl& e() { return *player->Engine(); }

  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock{clock};
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator scopedDevices{devices};
  std::shared_ptr<zaudio::SimEndpoint> ep;
  ztest::FakeDecoderFactory decoders;
  ztest::TempDir dir;
  std::u16string trackPath;
  // Moves the virtual clock from the side; without it, playback that waits on that clock would not
  // get ahead.
  ztest::ClockPump pump{clock, 5};
  std::unique_ptr<Player> player;
};

TEST_F(PlayerVolumeTest, TheCallerOnlyStoresAndThePlaybackThreadApplies) {
  struct Case {
    float asked;
    float applied;
  };
  // Requests outside 0 to 1 are clamped: 1.7 becomes 1 and -2 becomes 0.
  const Case kCases[] = {{0.5f, 0.5f}, {1.7f, 1.0f}, {-2.0f, 0.0f}};
  for (const Case& c : kCases) {
    ep->ClearCapture();
    // Taken before SetVolume, so the check below can show that the output keeps its old volume
    // until a chunk is written.
    const float before = e().output.Volume();
    player->SetVolume(c.asked);
    EXPECT_EQ(player->Volume(), c.applied);
    EXPECT_EQ(e().output.Volume(), before) << "the calling thread reached the output";
    ASSERT_TRUE(player->Open(trackPath));
    ASSERT_TRUE(player->Play());
    // Waits for the playback thread to finish as well as for the state to reach 0, so the capture
    // no longer grows while it is counted.
    ASSERT_TRUE(Eventually([&] { return player->GetState() == 0 && !e().running.load(); }));
    EXPECT_EQ(e().output.Volume(), c.applied);
    const std::vector<uint8_t> bytes = ep->Captured();
    size_t matching = 0, other = 0;
    // Walks the captured bytes as 32-bit floats. The effect makes each decoded sample 1, so a
    // sample scaled by 0.5 reads exactly 0.5.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
      float s;
      std::memcpy(&s, &bytes[at], 4);
      if (s == 0.0f) continue;  // the device's own silence
      (s == c.applied ? matching : other) += 1;
    }
    // At volume 0 the track's samples look like the device's silence and are skipped above, so
    // there is nothing to count. Otherwise 48000 matches are 24000 stereo frames, half a second at
    // 48 kHz.
    if (c.applied > 0) {
      EXPECT_EQ(matching, static_cast<size_t>(kRate)) << c.asked;
    }
    EXPECT_EQ(other, 0u) << c.asked;
  }
}

}  // namespace

}  // namespace player_volume_test
