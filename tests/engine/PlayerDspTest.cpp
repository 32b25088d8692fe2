// The DSP chain inside the engine: the stages run on every PCM chunk, step aside for DSD tracks,
// and the ReplayGain scale falls back on the cache for untagged tracks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/AudioOut.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "engine/ReplayGainCache.h"
#include "lib/text/Utf.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/FakeDecoder.h"
#include "support/TempDir.h"

namespace player_dsp_test {

namespace {

// Checks the engine's DSP stages through a real Player fed by a fake decoder, with a simulated
// endpoint capturing what is written. The fixture installs its decoder factory and starts the pump
// that moves the virtual clock before any test opens a track. Tests then load a Lua script whose
// output gives away whether and how it ran, or read the engine's switches and gain scale directly
// through Engine().
constexpr int32_t kRate = 48000;

using ztest::Eventually;

// Frames divided by rate must agree with the duration: 2822400 / 2822400 gives 1.0 s.
ztest::FakeTrack DsdTrack() {
  ztest::FakeTrack t;
  t.info.sampleRate = 2822400;
  t.info.channels = 2;
  t.info.duration = 1.0;
  t.info.isDsd = true;
  t.info.dsdBitRate = 2822400;
  t.totalFrames = 2822400;
  return t;
}

class PlayerDspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zaudio::SimEndpointConfig cfg;
    cfg.mixFormat = zaudio::WaveFormat::Extensible(kRate, 2, 32, 32, true, 0x3);
    ep = zaudio::SimEndpoint::Create(cfg);
    devices.Add(ep);
    AudioDecoderHost::SetFactory([this](int32_t) { return decoders.Create(); });
    track = dir / "track.flac";
    ztest::WriteFile(track, "x");
    trackPath = Utf8ToWide(track.string());
    decoders.AddPcmTrack(trackPath, kRate, 2, 0.5);
    decoders.AddTrack(u"/music/a.dsf", DsdTrack());
    decoders.AddTrack(u"/music/b.dsf", DsdTrack());
    player = std::make_unique<Player>();
    e().consoleQuiet.store(true);
    pump.Start();
  }
  // Auto-advance comes first so that waits on the virtual clock can end while the player shuts
  // down. The factory captures this fixture, so it is cleared once the player is gone.
  void TearDown() override {
    clock.SetAutoAdvance(true);
    player.reset();
    pump.Stop();
    AudioDecoderHost::SetFactory({});
  }
  Player::Impl& e() { return *player->Engine(); }
  bool LoadScript(const std::string& text) {
    ztest::WriteFile(dir / "fx.lua", text);
    return e().pcmEffect.Load(Utf8ToWide((dir / "fx.lua").string()));
  }

  // Declared ahead of the members that hold a reference to it, so it is destroyed after them.
  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock{clock};
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator scopedDevices{devices};
  std::shared_ptr<zaudio::SimEndpoint> ep;
  ztest::FakeDecoderFactory decoders;
  ztest::TempDir dir;
  std::filesystem::path track;
  std::u16string trackPath;
  ztest::ClockPump pump{clock, 5};
  std::unique_ptr<Player> player;
};

TEST_F(PlayerDspTest, EveryWrittenChunkPassesThroughTheStages) {
  // Every sample becomes rate / 192000, so 48000 gives 0.25, which a float holds exactly and the
  // test can compare with ==. Without on_configure the rate stays 0 and the quarter count falls
  // short.
  ASSERT_TRUE(LoadScript(R"(
    rate = 0
    function on_configure(r) rate = r end
    function process(pcm) for i = 1, #pcm do pcm[i] = rate / 192000 end end
  )"));
  for (bool ring : {false, true}) {
    // Without this the second pass would also count the first pass's samples, 96000 instead of
    // 48000.
    ep->ClearCapture();
    e().trackCrossfadeEnabled.store(ring);
    ASSERT_TRUE(player->Open(trackPath));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(Eventually([&] { return player->GetState() == 0 && !e().running.load(); }));
    ASSERT_TRUE(e().finished.load());
    const std::vector<uint8_t> bytes = ep->Captured();
    size_t quarter = 0, other = 0;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
      float s;
      std::memcpy(&s, &bytes[at], 4);
      (s == 0.25f ? quarter : other) += s != 0.0f;  // the device's own silence is left out
    }
    EXPECT_EQ(quarter, static_cast<size_t>(kRate)) << "ring " << ring;  // 0.5 s of stereo
    EXPECT_EQ(other, 0u);
  }
}

TEST_F(PlayerDspTest, DsdTracksBypassTheChainAndTheFirstOnesSwitchesComeBack) {
  ASSERT_TRUE(LoadScript("function process() end"));
  e().equalizer.SetEnabled(true);
  e().crossfeed.SetEnabled(false);
  e().trackCrossfadeEnabled.store(true);
  ASSERT_TRUE(player->Open(u"/music/a.dsf"));
  EXPECT_FALSE(e().equalizer.IsEnabled());
  EXPECT_FALSE(e().pcmEffect.IsActive());
  EXPECT_FALSE(e().trackCrossfadeEnabled.load());
  // The exchange also clears the flag, so the later check proves that returning to PCM raised it
  // again.
  EXPECT_TRUE(e().dspChanged.exchange(false));
  ASSERT_TRUE(player->Open(u"/music/b.dsf"));  // still bypassed: the saved switches stay
  EXPECT_FALSE(e().equalizer.IsEnabled());
  ASSERT_TRUE(player->Open(trackPath));
  EXPECT_TRUE(e().equalizer.IsEnabled());
  EXPECT_FALSE(e().crossfeed.IsEnabled());
  EXPECT_TRUE(e().pcmEffect.IsActive());
  EXPECT_TRUE(e().trackCrossfadeEnabled.load());
  EXPECT_TRUE(e().dspChanged.exchange(false));

  // Switched on again by the user during a DSD track: a switch straight to the next DSD track
  // leaves it on.
  ASSERT_TRUE(player->Open(u"/music/a.dsf"));
  e().crossfeed.SetEnabled(true);
  e().dspChanged.store(false);
  e().ApplyDsdDspBypass(true);
  EXPECT_TRUE(e().crossfeed.IsEnabled());
  EXPECT_TRUE(e().dspChanged.load());
  // Closing ends the bypass and restores what was saved on entering it, so crossfeed goes back to
  // off despite the change made meanwhile.
  player->Close();
  EXPECT_TRUE(e().equalizer.IsEnabled());
  EXPECT_FALSE(e().crossfeed.IsEnabled());
}

TEST_F(PlayerDspTest, UntaggedTrackTakesTheCachedGainWhileTheFileIsUnchanged) {
  ReplayGainValues cached;
  cached.hasTrackGain = true;
  cached.trackGain = -6.0f;
  ReplayGainCache::Instance().Store(trackPath, cached);
  e().replayGainMode.store(1);
  ASSERT_TRUE(player->Open(trackPath));
  // -6 dB as a linear factor: 10^(-6/20) = 0.501187.
  EXPECT_NEAR(e().replayGainScale.load(), 0.501187f, 1e-5f);
  // The file grows from 1 byte to 7, so the cached entry no longer applies and the refresh falls
  // back to unity gain.
  ztest::WriteFile(track, "changed");
  player->RefreshReplayGain();
  EXPECT_EQ(e().replayGainScale.load(), 1.0f);
}

TEST_F(PlayerDspTest, JumpResetsTheStages) {
  ASSERT_TRUE(LoadScript(R"(
    resets = 0
    function on_reset() resets = resets + 1 end
    function process(pcm) pcm[1] = resets end
  )"));
  e().ResetDspAfterJump();
  float block[2] = {0.5f, 0.5f};
  e().pcmEffect.Process(block, 1, AudioOutputFormat{kRate, 2, 8, kPcmFloat, 0});
  // The script writes its reset count into the first sample: 1.0 means exactly one on_reset, while
  // 0.0 would mean the jump never reached the script.
  EXPECT_EQ(block[0], 1.0f);
}

}  // namespace

}  // namespace player_dsp_test
