// Output switching while a track plays, and the DSD-to-PCM rate settings of the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "engine/AudioDecoderHost.h"
#include "engine/AudioOut.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/FailureWords.h"
#include "support/FakeDecoder.h"

namespace player_output_switch_test {

namespace {

using zaudio::WaveFormat;

constexpr int32_t kRate = 48000;
const std::u16string kTrack = u"/music/a.flac";

TEST(PlayerDsdSettingsTest, DsdToPcmRatesAreCheckedAndARateChangeForgetsTheDevices) {
  Player player;
  const std::vector<DsdPcmDeviceRate> learned = {{u"a", 352800}};
  struct Case {
    uint32_t rate;
    int32_t stored;
  };
  for (const Case c :
       {Case{7999, 0}, Case{8000, 8000}, Case{1536000, 1536000}, Case{1536001, 0}, Case{0, 0}}) {
    player.SetDsdToPcmDeviceRates(learned);
    player.SetDsdToPcmRate(c.rate);
    EXPECT_EQ(player.Engine()->dsdToPcmRate.load(), c.stored) << c.rate;
    EXPECT_TRUE(player.DsdToPcmDeviceRates().empty()) << c.rate;
  }
  player.SetDsdToPcmDeviceRates(
      {{u"", 44100}, {u"a", 7999}, {u"b", 1536001}, {u"c", 88200}, {u"d", 96000}, {u"c", 176400}});
  std::vector<DsdPcmDeviceRate> kept = player.DsdToPcmDeviceRates();
  std::sort(kept.begin(), kept.end(),
            [](const auto& x, const auto& y) { return x.deviceId < y.deviceId; });
  const std::vector<DsdPcmDeviceRate> expected = {{u"c", 176400}, {u"d", 96000}};
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(player.Engine()->RememberedDsdToPcmRate(u"c"), 176400);
}

class OutputSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("zh-CN");  // before any thread turns a failure into words
    AudioDecoderHost::SetFactory([this](int32_t) { return decoders.Create(); });
    decoders.AddPcmTrack(kTrack, kRate, 2, 1.0);
    pump.Start();
  }
  void TearDown() override {
    decoders.ReleaseReads();
    player.reset();
    pump.Stop();
    AudioDecoderHost::SetFactory({});
    AudioOut::SetFactory({});
  }
  void NewPlayer() {
    player = std::make_unique<Player>();
    e().consoleQuiet.store(true);
    e().trackCrossfadeEnabled.store(false);  // every decoded frame is written before the next read
  }
  Player::Impl& e() { return *player->Engine(); }
  bool WaitStopped() {
    return ztest::Eventually([&] { return player->GetState() == 0 && !e().running.load(); });
  }

  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock{clock};
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator scopedDevices{devices};
  ztest::FakeDecoderFactory decoders;
  ztest::ClockPump pump{clock, 5};
  std::deque<ztest::ScriptedOutput::Script> scripts;  // outlive every player and output
  std::unique_ptr<Player> player;
};

TEST_F(OutputSwitchTest, SwitchesToTheCurrentModeOrDeviceLeavePlaybackAlone) {
  zaudio::SimEndpointConfig cfg;
  cfg.id = u"{sim}.dac";
  auto ep = zaudio::SimEndpoint::Create(cfg);
  devices.Add(ep);
  NewPlayer();
  ASSERT_TRUE(player->Open(kTrack));
  EXPECT_EQ(player->CurrentDsdRateName(), "");
  decoders.HoldReadsAt(9600);
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  const int activations = ep->ActivateCount();
  EXPECT_TRUE(player->SetWasapiExclusive(false));
  EXPECT_TRUE(player->SetOutputDevice(e().output.DeviceId()));
  EXPECT_EQ(ep->ActivateCount(), activations);
  EXPECT_TRUE(e().running.load());
  EXPECT_EQ(player->GetState(), 1);
  EXPECT_EQ(player->OutputDsdMode(), 0);
  decoders.ReleaseReads();
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
}

// The UI thread's timer asks for the output's notices and device while the playback thread opens
// the output (its first open makes the output) and a switch to exclusive mode reopens it at
// another rate than the track's, which leaves a notice: the timer takes that notice (the
// thread sanitizer reads this test for races between the two).
TEST_F(OutputSwitchTest, TheUiTimerReadsTheOutputWhileThePlaybackThreadReplacesIt) {
  zaudio::SimEndpointConfig cfg;
  cfg.exclusiveFormats = zaudio::SimFormatsAtRates({44100}, WaveFormat::Pcm(44100, 2, 16));
  devices.Add(zaudio::SimEndpoint::Create(cfg));
  NewPlayer();
  // As the UI's timer does, every few milliseconds until the test ends.
  struct Timer {
    std::atomic<bool> done{false};
    std::atomic<int> notices{0};
    std::thread thread;
    ~Timer() {
      done.store(true);
      if (thread.joinable()) thread.join();
    }
  } timer;
  timer.thread = std::thread([&] {
    while (!timer.done.load()) {
      std::string text;
      if (e().output.TakeRateFallbackNotice(text)) timer.notices.fetch_add(1);
      player->TakeNotice(text);
      (void)e().output.DeviceId();
      (void)player->GetState();
      (void)player->Position();
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(player->Open(kTrack));
  decoders.HoldReadsAt(9600);
  ASSERT_TRUE(player->Play());
  // Each switch comes once the playback thread has played what was decoded ahead and waits for
  // the held block.
  auto heldAfterTheStart = [&] {
    return decoders.WaitUntilReadHeld() && ztest::Eventually([&] {
             return e().awaitingDecodeAhead.load() && std::abs(player->Position() - 0.2) < 1e-9;
           });
  };
  ASSERT_TRUE(heldAfterTheStart());
  EXPECT_TRUE(player->SetWasapiExclusive(true)) << player->LastError();
  EXPECT_TRUE(ztest::Eventually([&] { return timer.notices.load() > 0; }));
  ASSERT_TRUE(heldAfterTheStart());
  EXPECT_TRUE(player->SetWasapiExclusive(false)) << player->LastError();
  ASSERT_TRUE(heldAfterTheStart());
  decoders.ReleaseReads();
  EXPECT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load()) << player->LastError();
}

// A switch whose probe fails restores the old output and plays on where it was, with its text.
TEST_F(OutputSwitchTest, FailedSwitchRestoresTheOldOutputAndPlaysOnWhereItWas) {
  struct Case {
    const char* name;
    bool device;  // SetOutputDevice, else SetWasapiExclusive(true)
    std::string outputText;
    int32_t code;
    size_t probes;
    std::string text;
  };
  const Case cases[] = {
      {"exclusive without a text", false, "", 0, 8, "无法进入 WASAPI 独占模式"},
      {"exclusive with the output's text", false, "独占被拒绝", 0, 8, "独占被拒绝"},
      {"exclusive on a busy device", false, "设备忙", 2, 1, "设备忙"},
      {"another device", true, "", 0, 8, "无法切换到所选播放设备"},
  };
  // The scripted output never waits on the clock: every sleep moves it by exactly its length.
  pump.Stop();
  clock.SetAutoAdvance(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::ScriptedOutput::Script& script = scripts.emplace_back();
    AudioOut::SetFactory(
        [&script](int32_t) { return std::make_unique<ztest::ScriptedOutput>(script); });
    NewPlayer();
    e().output.SetDeviceId(u"old");
    ASSERT_TRUE(player->Open(kTrack));
    decoders.HoldReadsAt(9600);
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(decoders.WaitUntilReadHeld());
    // The playback thread has played what was decoded ahead and waits for the held block (the
    // start's own wait for decode-ahead raises the same flag before anything played).
    ASSERT_TRUE(ztest::Eventually([&] {
      return e().awaitingDecodeAhead.load() && std::abs(player->Position() - 0.2) < 1e-9;
    }));
    size_t opensBefore;
    {
      std::lock_guard<std::mutex> g(script.mutex);
      opensBefore = script.openTimesMs.size();
      script.openFailures = static_cast<int>(c.probes);
      script.openCode = c.code;
      script.openError = c.outputText;
    }
    EXPECT_FALSE(c.device ? player->SetOutputDevice(u"new") : player->SetWasapiExclusive(true));
    EXPECT_EQ(ztest::ZhCnText(player->LastError()), c.text);
    EXPECT_FALSE(e().output.ExclusiveWish());
    EXPECT_EQ(e().output.DeviceId(), u"old");
    // Restarted in the same place: the decoder was moved back to 0.2 s and holds there again.
    ASSERT_TRUE(decoders.WaitUntilReadHeld());
    EXPECT_EQ(player->GetState(), 1);
    EXPECT_DOUBLE_EQ(player->Position(), 0.2);
    ASSERT_FALSE(decoders.Seeks().empty());
    EXPECT_DOUBLE_EQ(decoders.Seeks().back(), 0.2);
    EXPECT_EQ(ztest::ZhCnText(player->LastError()),
              c.text);  // the restarted thread keeps the switch's text
    {
      std::lock_guard<std::mutex> g(script.mutex);
      // The probes (20, 40, ... 140 ms apart), then the restart's open.
      ASSERT_EQ(script.openTimesMs.size(), opensBefore + c.probes + 1);
      for (size_t i = 1; i < c.probes; ++i)
        EXPECT_EQ(script.openTimesMs[opensBefore + i] - script.openTimesMs[opensBefore + i - 1],
                  static_cast<int64_t>(20 * i));
    }
    decoders.ReleaseReads();
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(e().finished.load()) << player->LastError();
    AudioOut::SetFactory({});
  }
}

// A switch while the playback thread still opens its output (the Player says stopped until it
// has) restarts the track where it starts, in the state it starts in.
TEST_F(OutputSwitchTest, ASwitchWhileTheThreadStillOpensItsOutputRestartsInTheStateItStartsIn) {
  struct Case {
    const char* name;
    bool paused;     // Play(paused)
    bool exclusive;  // SetWasapiExclusive(true), else ReopenOutputAtPosition
  };
  const Case cases[] = {
      {"a reopen of a paused start", true, false},
      {"a reopen of a playing start", false, false},
      {"exclusive mode for a paused start", true, true},
  };
  constexpr double kStart = 0.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::ScriptedOutput::Script& script = scripts.emplace_back();
    ztest::HeldOpenOutput::Gate gate;
    AudioOut::SetFactory(
        [&](int32_t) { return std::make_unique<ztest::HeldOpenOutput>(script, gate); });
    NewPlayer();
    ASSERT_TRUE(player->Open(kTrack));
    ASSERT_TRUE(player->Seek(kStart));
    decoders.HoldReadsAt(static_cast<int64_t>((kStart + 0.2) * kRate));
    ASSERT_TRUE(player->Play(c.paused));
    ASSERT_TRUE(gate.WaitEntered());
    EXPECT_EQ(player->GetState(), 0);
    EXPECT_TRUE(player->Starting());
    EXPECT_EQ(player->IntendedState(), c.paused ? 2 : 1);
    EXPECT_TRUE(c.exclusive ? player->SetWasapiExclusive(true) : player->ReopenOutputAtPosition())
        << player->LastError();
    ASSERT_TRUE(ztest::Eventually([&] { return player->GetState() != 0; }));
    EXPECT_EQ(player->GetState(), c.paused ? 2 : 1);
    EXPECT_FALSE(player->Starting());
    ASSERT_FALSE(decoders.Seeks().empty());
    EXPECT_DOUBLE_EQ(decoders.Seeks().back(), kStart);
    if (c.paused) {
      EXPECT_DOUBLE_EQ(player->Position(), kStart);
    }
    player.reset();  // its output holds the gate
    decoders.ReleaseReads();
    AudioOut::SetFactory({});
  }
}

}  // namespace

}  // namespace player_output_switch_test
