// The DSD output paths of the engine: DoP on a simulated endpoint, native DSD on a scripted and a
// simulated native device, their fallbacks, and stops during the waits of the output path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include "engine/AudioDecoderHost.h"
#include "engine/AudioOut.h"
#include "engine/DopCapture.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "engine/SettleTimes.h"
#include "foundation/AppDataDir.h"
#include "foundation/DopDiagLog.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "output/KsBitReverse.h"
#include "output/WasapiAudioOutput.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/DsdFixtures.h"
#include "support/FakeDecoder.h"
#include "support/TempDir.h"

namespace {

using zaudio::WaveFormat;

// Bits per second and channel. Eight make a byte, so DSD64 is 352800 bytes per second and channel.
// A DoP frame carries two of those bytes per channel, which gives the 176400 Hz seen throughout
// these tests; DSD128 doubles both.
constexpr int32_t kDsd64 = 2822400;
constexpr int32_t kDsd128 = 5644800;
constexpr char16_t kDacId[] = u"{sim}.dac";

using ztest::Eventually;
using ztest::LogMark;

ztest::FakeTrack DsdTrack(int32_t bitRate, double seconds, bool lsbFirst = true) {
  ztest::FakeTrack t;
  t.info.sampleRate = bitRate;
  t.info.channels = 2;
  t.info.duration = seconds;
  t.info.isDsd = true;
  t.info.dsdBitRate = bitRate;
  t.info.dsdLsbFirst = lsbFirst;
  t.info.codecName = "dsd";
  t.rawDsd = true;
  // Counts single bits per channel: 0.25 s of DSD64 is 705600 frames, or 88200 bytes per channel.
  // The helpers below count in bytes instead, so a track length is divided by 8 before it is
  // compared.
  t.totalFrames = static_cast<int64_t>(seconds * bitRate);
  return t;
}

// The DSD bytes the fake decoder delivers for channel c from frame first on, as a DAC must get
// them (most significant bit first).
std::vector<uint8_t> SourceChannel(int c, int64_t first, int64_t count, bool lsbFirst) {
  // A frame here is two bytes, one DSD byte per channel, so the byte at i * 2 + c belongs to
  // channel c.
  const AudioOutputFormat raw{1, 2, 2, kPcmUnknown, 0};
  const std::vector<uint8_t> bytes = ztest::FakeDecoderFactory::Pattern(raw, first, count);
  std::vector<uint8_t> out;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[static_cast<size_t>(i * 2 + c)];
    // DSD sources differ in which bit of a byte plays first. A source that stores the earliest bit
    // lowest has each byte mirrored, 0x01 becoming 0x80, while the other kind goes through
    // unchanged.
    out.push_back(lsbFirst ? DsdReverseBits(b) : b);
  }
  return out;
}

// Exclusive mode is offered in the one format passed in, so a DoP open at another rate finds no
// match. The output's prefill is half the buffer: 7058 frames give 3529, an odd number, and 7056
// would give an even one.
zaudio::SimEndpointConfig DopDac(const WaveFormat& exclusive, uint32_t bufferFrames = 7058) {
  zaudio::SimEndpointConfig cfg;
  cfg.id = kDacId;
  cfg.name = u"USB DAC";
  cfg.mixFormat = WaveFormat::Extensible(48000, 2, 32, 32, true, 0x3);
  cfg.exclusiveFormats = {exclusive};
  // An odd prefill (3529 frames): the audio must start with the marker after the prefill's last.
  cfg.bufferFrames = bufferFrames;
  return cfg;
}

// Engine tests with scripted decoders, on the virtual clock.
class DsdPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("zh-CN");  // before any thread turns a failure into words
    AudioDecoderHost::SetFactory([this](int32_t) { return decoders.Create(); });
    pump.Start();
  }
  // Held reads are let go and the clock limit is lifted first, because destroying the player has
  // to end its threads, and these may sit in a read or sleep on the virtual clock. The pump
  // therefore keeps running until the player is gone. The decoder factory captures this fixture
  // and must not outlive it.
  void TearDown() override {
    decoders.ReleaseReads();
    pump.LimitTo(-1);  // a test that stopped early leaves no thread waiting on a held clock
    player.reset();
    pump.Stop();
    AudioDecoderHost::SetFactory({});
    AudioOut::SetFactory({});
    // The settle times are globals shared by the whole process, so a value changed by one test
    // would slow down or alter the next.
    DsdToPcmSettleTime.store(settleBefore);
    DsdNativeSettleTime.store(nativeSettleBefore);
  }
  void NewPlayer(int32_t kind = AudioOut::kWasapi, int32_t dsdMode = Player::Impl::kDsdDop) {
    // In a test that loops over cases, the previous player is destroyed by this assignment, after
    // the new one has been built. Whatever the old player uses has to stay valid until then.
    player = std::make_unique<Player>(kind);
    e().consoleQuiet.store(true);
    e().dsdMode.store(dsdMode);
  }
  Player::Impl& e() { return *player->Engine(); }
  // Opens the first track with the second staged to follow it.
  void OpenWithNext(const std::u16string& first, const std::u16string& next) {
    // A failed ASSERT in here leaves this helper and not the test that called it, so the caller
    // runs on with the failure recorded.
    ASSERT_TRUE(player->Open(first));
    std::lock_guard<std::mutex> g(e().nextTrackLock);
    e().stagedNextPath = next;
  }
  // Every sleep moves the clock by exactly its length (outputs that never wait on the clock).
  void ExactClock() {
    // With the pump running, the clock would also move between sleeps, and the gaps between device
    // opens could not be compared to the millisecond.
    pump.Stop();
    clock.SetAutoAdvance(true);
  }
  bool WaitStopped() {
    // Both conditions are needed: the public state may not be taken as proof that the engine has
    // finished its work, and the tests read captured bytes and flags right after this returns.
    return Eventually([&] { return player->GetState() == 0 && !e().running.load(); });
  }
  std::shared_ptr<zaudio::SimEndpoint> AddDevice(const zaudio::SimEndpointConfig& cfg) {
    // Every configuration uses the same device id, so the old endpoint leaves the enumerator
    // before its replacement enters.
    if (ep) devices.Remove(ep->Id());
    ep = zaudio::SimEndpoint::Create(cfg);
    devices.Add(ep);
    return ep;
  }

  // Members are destroyed in reverse order, so the player goes before the scripts, pump, decoders,
  // devices and clock it works with. Keep the player below them when adding members.
  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock{clock};
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator scopedDevices{devices};
  std::shared_ptr<zaudio::SimEndpoint> ep;
  ztest::FakeDecoderFactory decoders;
  ztest::ClockPump pump{clock, 5};
  // A deque, because emplace_back leaves references to earlier elements valid, and the output
  // factories hold such references.
  std::deque<ztest::ScriptedOutput::Script> scripts;  // outlive every player and output
  std::unique_ptr<Player> player;
  // Read when the fixture is constructed, before a test body can store its own value.
  const int32_t settleBefore = DsdToPcmSettleTime.load();
  const int32_t nativeSettleBefore = DsdNativeSettleTime.load();
};

TEST_F(DsdPlayerTest, DopCarriesEverySourceByteUnderAlternatingMarkers) {
  struct Case {
    const char* name;
    int32_t bitRateField;
    int32_t sampleRate;
    WaveFormat device;
    int32_t sampleBytes;
    bool lsbFirst;
    bool replayGain;
    const char* rateName;
    const char* openLine;
  };
  // 32-bit containers with 24 valid bits, so a stereo frame takes 8 bytes. The packed 24-bit case
  // has 6-byte frames, and the DoP sample then fills its container completely.
  const WaveFormat s32at176 = WaveFormat::Extensible(176400, 2, 32, 24, false, 0x3);
  const Case cases[] = {
      {"DSD64 in 32-bit containers", kDsd64, kDsd64, s32at176, 4, true, false, "DSD64",
       "TryOpenDop OK wantRate=176400 gotRate=176400 frameSize=8 fmt=s32 container=32"},
      {"DSD64 in packed 24-bit, MSB first", kDsd64, kDsd64,
       WaveFormat::Extensible(176400, 2, 24, 24, false, 0x3), 3, false, false, "DSD64",
       "TryOpenDop OK wantRate=176400 gotRate=176400 frameSize=6 fmt=s24 container=24"},
      {"DSD128", kDsd128, kDsd128, WaveFormat::Extensible(352800, 2, 32, 24, false, 0x3), 4, true,
       false, "DSD128", "TryOpenDop begin bitRate=5644800 dopRate=352800 ch=2 lsbFirst=1"},
      {"bit rate only in the sample rate", 0, 352800, s32at176, 4, true, false, "DSD64",
       "TryOpenDop begin bitRate=2822400 dopRate=176400 ch=2 lsbFirst=1"},
      {"ReplayGain tags in track mode", kDsd64, kDsd64, s32at176, 4, true, true, "DSD64",
       "Start WASAPI DoP path active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddDevice(DopDac(c.device));
    NewPlayer();
    e().output.SetDeviceId(kDacId);
    ztest::FakeTrack t = DsdTrack(kDsd64, 0.25, c.lsbFirst);
    // These two fields replace what DsdTrack set. With a bit rate of 0 the engine has only the
    // sample rate of 352800 to go by, which is a byte rate: times 8 it gives the 2822400 of the
    // expected log line. That track has 88200 frames, rounded down to 88192, or 11024 bytes per
    // channel.
    t.info.dsdBitRate = c.bitRateField;
    t.info.sampleRate = c.sampleRate;
    // An even count of DSD frames: a last odd one waits in the packer for a partner.
    t.totalFrames = static_cast<int64_t>(0.25 * c.sampleRate) / 16 * 16;
    if (c.replayGain) {
      // A gain of 10 dB would be plainly audible on PCM. Here the payload still has to equal the
      // source byte for byte, since scaling a DoP sample would destroy both its marker and its DSD
      // bits.
      t.info.hasTrackGain = true;
      t.info.trackGain = 10.0f;
      e().replayGainMode.store(1);
    }
    decoders.AddTrack(u"/music/a.dsf", t);
    const LogMark log;
    ASSERT_TRUE(player->Open(u"/music/a.dsf"));
    EXPECT_EQ(player->CurrentDsdRateName(), c.rateName);
    // Holding the decoder keeps the track from ending while the output mode is read. The mode is 2
    // during DoP playback and returns to 0 after the stop, so without the hold a slow test thread
    // could see the 0.
    decoders.HoldReadsAt(8192);
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(decoders.WaitUntilReadHeld());
    EXPECT_EQ(player->OutputDsdMode(), 2);
    decoders.ReleaseReads();
    ASSERT_TRUE(WaitStopped());
    // A stop caused by an error would also end the wait above, so this flag tells whether the
    // track really reached its end.
    ASSERT_TRUE(e().finished.load()) << player->LastError();
    EXPECT_TRUE(log.Has(c.openLine)) << log.Since();
    EXPECT_EQ(player->OutputDsdMode(), 0);

    // Each entry is a begin and end offset into the captured bytes. A single entry means the
    // device was opened exclusively once for the whole track.
    const auto streams = ztest::ExclusiveStreams(*ep);
    ASSERT_EQ(streams.size(), 1u);
    const std::vector<uint8_t> all = ep->Captured();
    const ztest::DopFrames dop = ztest::SplitDop(
        all.data() + streams[0].first, streams[0].second - streams[0].first, 2, c.sampleBytes);
    // DoP marks successive frames with 0x05 and 0xFA in turn, and -1 says no frame breaks the
    // pattern. The stream is checked from its first prefill frame, so the seam between silence and
    // audio is covered as well.
    EXPECT_EQ(ztest::FirstMarkerFault(dop), -1);
    EXPECT_TRUE(dop.markerInEverySample);
    // Only the output's own prefill comes before the audio: the refill wrote no silence.
    EXPECT_EQ(dop.idleLead, 3529u);
    const int64_t sourceFrames = t.totalFrames / 8;
    for (int ch = 0; ch < 2; ++ch) {
      // A DoP frame holds two DSD bytes per channel, so skipping the lead means skipping twice as
      // many bytes as frames.
      const std::vector<uint8_t> body(dop.payload[ch].begin() + 2 * dop.idleLead,
                                      dop.payload[ch].end());
      EXPECT_TRUE(body == SourceChannel(ch, 0, sourceFrames, c.lsbFirst))
          << "channel " << ch << ": " << body.size() << " bytes of " << sourceFrames;
    }
  }
}

TEST_F(DsdPlayerTest, DopMarkersAlternateAfterAStartAtAPositionAndAcrossAPause) {
  for (bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "paused and resumed" : "started at 0.1 s");
    AddDevice(DopDac(WaveFormat::Extensible(176400, 2, 32, 24, false, 0x3)));
    NewPlayer();
    e().output.SetDeviceId(kDacId);
    // Without the exclusive wish the pause part of this test would have no reason to expect the
    // device to be given up and opened again.
    e().output.SetExclusiveWish(true);
    decoders.AddTrack(u"/music/a.dsf", DsdTrack(kDsd64, 0.5));
    ASSERT_TRUE(player->Open(u"/music/a.dsf"));
    const int64_t first = pause ? 0 : 35280;  // 0.1 s of DSD64 bytes
    if (!pause) {
      ASSERT_TRUE(player->Seek(0.1));
    }
    // The clock stops half-way through the track until the pause is in place, so that a slow
    // test thread cannot let the track play to its end first.
    if (pause) pump.LimitTo(clock.NowMs() + 250);
    ASSERT_TRUE(player->Play());
    if (pause) {
      // 160000 bytes are 20000 frames of 8 bytes, about 113 ms at 176400 Hz. That is well inside
      // the 250 ms the clock may advance, so the condition is met before the clock halts.
      ASSERT_TRUE(Eventually([&] { return ep->Captured().size() > 8 * 20000; }));
      player->Pause();
      // The pause is asked for: the clock moves on, as the pause's own waits need it to (on a
      // busy machine the held clock may already stand at its limit).
      pump.LimitTo(-1);
      // Exclusive mode gives the device up while paused.
      ASSERT_TRUE(Eventually([&] { return ep->StopCount() >= 1 && !e().output.OpenSeen(); }));
      // The reopened stream gets an even prefill: the audio after it takes the other marker.
      ep->SetConfig(DopDac(WaveFormat::Extensible(176400, 2, 32, 24, false, 0x3), 7056));
      player->Resume();
    }
    ASSERT_TRUE(WaitStopped());
    ASSERT_TRUE(e().finished.load()) << player->LastError();

    const auto streams = ztest::ExclusiveStreams(*ep);
    ASSERT_EQ(streams.size(), pause ? 2u : 1u);
    const std::vector<uint8_t> all = ep->Captured();
    std::vector<uint8_t> played[2];
    // Each stream starts with a prefill of its own. The idle lead is dropped stream by stream and
    // the rest joined, which leaves one run of bytes to hold against the source.
    for (const auto& [begin, end] : streams) {
      const ztest::DopFrames dop = ztest::SplitDop(all.data() + begin, end - begin, 2, 4);
      EXPECT_EQ(ztest::FirstMarkerFault(dop), -1);
      for (int ch = 0; ch < 2; ++ch)
        played[ch].insert(played[ch].end(), dop.payload[ch].begin() + 2 * dop.idleLead,
                          dop.payload[ch].end());
    }
    // Nothing lost or repeated across the reopen.
    const int64_t count = 0.5 * kDsd64 / 8 - first;
    // Half a second is 176400 bytes per channel. The run that starts at 0.1 s skips 35280 and must
    // deliver the remaining 141120, while the paused run must deliver the full number.
    for (int ch = 0; ch < 2; ++ch)
      EXPECT_TRUE(played[ch] == SourceChannel(ch, first, count, true)) << played[ch].size();
  }
}

// DoP on an output that refuses it: retries, then the track plays converted in shared mode.
TEST_F(DsdPlayerTest, RefusedDopIsRetriedThenTheTrackPlaysConvertedInSharedMode) {
  struct Case {
    const char* name;
    int openFailures;
    int32_t code;
    AudioOutputFormat format;
    std::vector<int64_t> waits;
    const char* text;
  };
  const AudioOutputFormat s32{176400, 2, 8, kPcmS32, 3};
  // openFailures covers the first attempt and its retries, so the shared open after them succeeds:
  // 5 is one attempt and four retries, 3 is one and two. The 16-bit device opens each time, but
  // its 4-byte frame has no room for a marker beside 16 DSD bits, so every DoP attempt still
  // counts as refused.
  const Case cases[] = {
      {"refused", 5, 0, s32, {60, 120, 180, 240}, "格式被拒绝"},
      {"busy", 3, 2, s32, {250, 500}, "格式被拒绝"},
      {"16-bit device",
       0,
       0,
       AudioOutputFormat{176400, 2, 4, kPcmS16, 3},
       {60, 120, 180, 240},
       "DoP frame size mismatch (device frameSize=4, expected 8 or 6)"},
  };
  ExactClock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new script for each case keeps the recorded open times apart. The previous player may
    // still refer to the older script.
    ztest::ScriptedOutput::Script& script = scripts.emplace_back();
    script.format = c.format;
    script.openFailures = c.openFailures;
    script.openCode = c.code;
    script.openError = "格式被拒绝";
    AudioOut::SetFactory(
        [&script](int32_t) { return std::make_unique<ztest::ScriptedOutput>(script); });
    NewPlayer();
    decoders.AddTrack(u"/music/a.dsf", DsdTrack(kDsd64, 0.2));
    const LogMark log;
    ASSERT_TRUE(player->Open(u"/music/a.dsf"));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(e().finished.load()) << player->LastError();
    EXPECT_TRUE(log.Has(std::string("Start WASAPI DoP FAIL -> WASAPI shared: ") + c.text))
        << log.Since();
    // The fallback is stored in the engine's mode, so it outlasts this one open.
    EXPECT_EQ(e().dsdMode.load(), Player::Impl::kDsdToPcm);
    std::string note;
    EXPECT_TRUE(e().TakeFallbackNote(note));
    std::lock_guard<std::mutex> g(script.mutex);
    // The first DoP open, one per retry, then the shared open.
    ASSERT_EQ(script.openTimesMs.size(), c.waits.size() + 2);
    for (size_t i = 0; i < c.waits.size(); ++i)
      EXPECT_EQ(script.openTimesMs[i + 1] - script.openTimesMs[i], c.waits[i]) << "retry " << i;
    AudioOut::SetFactory({});
  }
}

// Native DSD on a scripted native device; the fallback goes to DoP on the simulated endpoint.
TEST_F(DsdPlayerTest, NativeChecksFailAtOnceAndTheTrackFallsBackToDop) {
  struct Case {
    const char* name;
    int32_t bitRate;
    int32_t deviceRate;
    bool established;
    int openFailures;
    size_t opens;
    const char* text;
    int32_t modeAfter;
  };
  // The pin has to run at 352800 or 2822400 Hz for DSD64, so 176400 is turned down. A bit rate of
  // 3000000 would need DoP at 187500 Hz, which the simulated endpoint does not offer either, so
  // that track ends up converted to PCM while the others stop at DoP.
  const Case cases[] = {
      {"device at 176400 Hz", kDsd64, 176400, true, 0, 1, "设备不支持 DSD64 Native",
       Player::Impl::kDsdDop},
      {"unnamed rate far from the device", 3000000, 1000, true, 0, 1,
       "设备不支持该 DSD 倍率 Native", Player::Impl::kDsdToPcm},
      {"stream not established", kDsd64, 352800, false, 0, 1, "DSD Native 未建立",
       Player::Impl::kDsdDop},
      {"two failed handshakes", kDsd64, 352800, true, 2, 2, "pin busy", Player::Impl::kDsdDop},
  };
  AddDevice(DopDac(WaveFormat::Extensible(176400, 2, 32, 24, false, 0x3)));
  ExactClock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::ScriptedOutput::Script& script = scripts.emplace_back();
    script.format = {c.deviceRate, 2, 2, kPcmUnknown, 0};
    script.nativeEstablished = c.established;
    script.openFailures = c.openFailures;
    script.openError = "pin busy";
    // Only the native kind is scripted. The WASAPI kind gets the real output class, which runs on
    // the simulated endpoint, so the DoP fallback is actually played.
    AudioOut::SetFactory([&script](int32_t kind) -> std::unique_ptr<IAudioOutput> {
      if (kind == AudioOut::kDsdNative)
        return std::make_unique<ztest::ScriptedNativeOutput>(script);
      return std::make_unique<WasapiAudioOutput>();
    });
    NewPlayer(AudioOut::kDsdNative, Player::Impl::kDsdNative);
    e().output.SetDeviceId(kDacId);
    decoders.AddTrack(u"/music/a.dsf", DsdTrack(c.bitRate, 0.2));
    const LogMark log;
    ASSERT_TRUE(player->Open(u"/music/a.dsf"));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(e().finished.load()) << player->LastError();
    EXPECT_TRUE(log.Has(std::string("TryOpenKsDsd Native FAIL: ") + c.text)) << log.Since();
    EXPECT_TRUE(log.Has(std::string("Start KS Native FAIL -> WASAPI DoP: ") + c.text));
    EXPECT_EQ(e().dsdMode.load(), c.modeAfter);
    EXPECT_EQ(e().output.KindValue(), AudioOut::kWasapi);
    std::lock_guard<std::mutex> g(script.mutex);
    // A device that opens but fails a check is opened once, as trying again would give the same
    // answer. A failed handshake gets a second try 160 ms after the first.
    ASSERT_EQ(script.openTimesMs.size(), c.opens);
    if (c.opens == 2) {
      EXPECT_EQ(script.openTimesMs[1] - script.openTimesMs[0], 160);
    }
    AudioOut::SetFactory({});
  }
}

// A stop ends every wait of the output path at once, and nothing more is tried.
TEST_F(DsdPlayerTest, StopDuringAnOutputPathWaitReturnsAtOnce) {
  struct Case {
    const char* name;
    int32_t kind;
    int32_t dsdMode;
    bool dsd;
    // The numbers here follow different scales. In priorDsdOutput 1 stands for DoP and 2 for
    // native DSD, whereas dsdMode uses 0 for conversion to PCM, 1 for DoP and 3 for native.
    int32_t priorDsdOutput;
    int32_t code;
    bool shutdown;
  };
  const Case cases[] = {
      {"PCM after a DoP track: 2000 ms settle", AudioOut::kWasapi, 1, false, 1, 0, false},
      {"shared DSD-to-PCM after native DSD", AudioOut::kWasapi, 0, true, 2, 0, true},
      {"DoP retry", AudioOut::kWasapi, 1, true, 0, 0, false},
      {"busy DoP retry", AudioOut::kWasapi, 1, true, 0, 2, true},
      {"native handshake retry", AudioOut::kDsdNative, 3, true, 0, 0, false},
  };
  // With the pump stopped, a thread that sleeps on the clock stays asleep until this test advances
  // it, which holds the engine inside the wait under test.
  pump.Stop();
  // Far longer than the 20 ms the stop is allowed, so a settle wait that ran its full length could
  // not pass.
  DsdToPcmSettleTime.store(2000);
  DsdNativeSettleTime.store(2000);
  decoders.AddTrack(u"/music/a.dsf", DsdTrack(kDsd64, 0.2));
  decoders.AddPcmTrack(u"/music/b.flac", 48000, 2, 0.2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::ScriptedOutput::Script& script = scripts.emplace_back();
    // More failures than the retries can use up, so no open succeeds and the playback thread stays
    // on the retry path.
    script.openFailures = 1000;
    script.openCode = c.code;
    AudioOut::SetFactory([&script](int32_t kind) -> std::unique_ptr<IAudioOutput> {
      if (kind == AudioOut::kDsdNative)
        return std::make_unique<ztest::ScriptedNativeOutput>(script);
      return std::make_unique<ztest::ScriptedOutput>(script);
    });
    NewPlayer(c.kind, c.dsdMode);
    // Set before Play, because the playback start looks at the previous output to decide whether
    // the device needs time to settle.
    e().priorDsdOutput = c.priorDsdOutput;
    ASSERT_TRUE(player->Open(c.dsd ? u"/music/a.dsf" : u"/music/b.flac"));
    ASSERT_TRUE(player->Play());
    // Returns once a thread sleeps on the virtual clock. The engine has then entered its wait, and
    // the number of opens taken next is stable.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    size_t opens;
    {
      std::lock_guard<std::mutex> g(script.mutex);
      opens = script.openTimesMs.size();
    }
    // The stop runs on its own thread. Once it is asked, the clock moves one 20 ms step at most,
    // only when the stop has not returned by then: the thread sleeping on the clock looks at the
    // stop between steps of that length (a wait that ignores the stop is freed after the check).
    const int64_t t0 = clock.NowMs();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      if (c.shutdown) {
        EXPECT_TRUE(player->Shutdown(100));
      } else {
        player->Close();
      }
      stopped.store(true);
    });
    EXPECT_TRUE(Eventually([&] { return stopped.load() || e().stopRequested.load(); }));
    if (!stopped.load()) clock.AdvanceMs(20);
    EXPECT_TRUE(Eventually([&] { return stopped.load(); }));
    EXPECT_LE(clock.NowMs() - t0, 20);
    // Runs only after a failed check. Without it the join below could block for good on a clock
    // that nobody moves.
    while (!stopped.load()) {
      clock.AdvanceMs(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stopper.join();
    EXPECT_FALSE(e().running.load());
    // A stop the user asked for is no playback failure, so no notice may be left behind.
    std::string notice;
    EXPECT_FALSE(player->TakeNotice(notice)) << notice;
    {
      std::lock_guard<std::mutex> g(script.mutex);
      EXPECT_EQ(script.openTimesMs.size(), opens);
    }
    AudioOut::SetFactory({});
  }
}

// Native DSD on a simulated DAC whose pin runs at the DSD byte rate or at the bit rate.
TEST(NativeDsdPlayerTest, PlaysBitPerfectWhetherThePinRunsAtTheByteOrTheBitRate) {
  struct Case {
    const char* name;
    zaudio::SimKsPinSpec pin;
  };
  // This pin announces the range from 44100 to 2822400 Hz but accepts just 352800, the byte rate.
  // The second pin announces nothing but the bit rate, so the engine has to settle on a different
  // rate for each.
  zaudio::SimKsPinSpec byteRate;
  byteRate.dataRanges = zaudio::BuildKsDataRanges({ztest::DsdRange(44100, 2822400)});
  byteRate.accept = {{.rate = 352800}};
  zaudio::SimKsPinSpec bitRate;
  bitRate.dataRanges = zaudio::BuildKsDataRanges({ztest::DsdRange(2822400, 2822400)});
  const Case cases[] = {{"pin at 352800 Hz", byteRate}, {"pin at 2822400 Hz", bitRate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::DsdRig rig;
    rig.AddUsbDac();
    rig.AddDacFilter(c.pin);
    ztest::FakeDecoderFactory decoders;
    AudioDecoderHost::SetFactory([&decoders](int32_t) { return decoders.Create(); });
    decoders.AddTrack(u"/music/a.dsf", DsdTrack(kDsd64, 0.5));
    ztest::ClockPump pump(rig.Clock(), 2);
    pump.Start();
    const LogMark log;
    {
      // The inner scope destroys the player while the pump still moves the clock and the decoder
      // factory is still alive, both of which its threads may need in order to finish.
      Player player(AudioOut::kDsdNative);
      Player::Impl& e = *player.Engine();
      e.consoleQuiet.store(true);
      e.dsdMode.store(Player::Impl::kDsdNative);
      e.output.SetDeviceId(ztest::kDsdDacEndpointId);
      ASSERT_TRUE(player.Open(u"/music/a.dsf"));
      EXPECT_EQ(player.CurrentDsdRateName(), "DSD64");
      // Reading halts at 150000 of the track's 176400 byte frames. With 105840 of them, 300 ms,
      // still in the ring, 44160 have been written, so the position should be near 0.125 s.
      // Counting bits instead of bytes would put it off by a factor of eight.
      decoders.HoldReadsAt(150000);
      ASSERT_TRUE(player.Play());
      ASSERT_TRUE(decoders.WaitUntilReadHeld());
      EXPECT_EQ(player.OutputDsdMode(), 3);
      // The ring (300 ms) is full and the rest was written: the position counts DSD bytes.
      EXPECT_NEAR(player.Position(), (150000 - 105840) / 352800.0, 0.015);
      decoders.ReleaseReads();
      ASSERT_TRUE(Eventually([&] { return player.GetState() == 0 && !e.running.load(); }));
      EXPECT_TRUE(e.finished.load()) << player.LastError();
      EXPECT_EQ(player.OutputDsdMode(), 0);
    }
    pump.Stop();
    AudioDecoderHost::SetFactory({});
    EXPECT_TRUE(log.Has("TryOpenKsDsd Native OK")) << log.Since();
    const auto stream = rig.Ks().LastStream();
    ASSERT_TRUE(stream);
    const std::vector<uint8_t>& played = stream->played;
    // Skips the idle bytes played before the track. This works because the source pattern does not
    // begin with the idle byte.
    size_t lead = 0;
    while (lead < played.size() && played[lead] == ztest::kDsdIdle) ++lead;
    const int64_t frames = 0.5 * kDsd64 / 8;
    const std::vector<uint8_t> left = SourceChannel(0, 0, frames, true);
    const std::vector<uint8_t> right = SourceChannel(1, 0, frames, true);
    ASSERT_GE(played.size(), lead + 2 * frames);
    bool same = true;
    for (int64_t i = 0; i < frames && same; ++i)
      same = played[lead + 2 * i] == left[i] && played[lead + 2 * i + 1] == right[i];
    EXPECT_TRUE(same);
    // Once the track is over the device may be fed silence and nothing else, so leftovers or a
    // repeated block would show up here.
    for (size_t i = lead + 2 * frames; i < played.size(); ++i)
      ASSERT_EQ(played[i], ztest::kDsdIdle) << "after the body, at " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Track switching and seeking on the bit-perfect paths

// The DSD bytes of a source as a device gets them, channel after channel per frame.
std::vector<uint8_t> Interleaved(int64_t first, int64_t count) {
  const std::vector<uint8_t> left = SourceChannel(0, first, count, true);
  const std::vector<uint8_t> right = SourceChannel(1, first, count, true);
  std::vector<uint8_t> out;
  for (int64_t i = 0; i < count; ++i) {
    out.push_back(left[i]);
    out.push_back(right[i]);
  }
  return out;
}

// Frames of idle DSD (0x69 on every channel) dropped: the source never has one.
std::vector<uint8_t> WithoutIdleFrames(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  // A frame is dropped when both channels are idle; a single idle byte beside a different one is
  // real data and stays. The loop takes whole frames, so a lone last byte is left out.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == ztest::kDsdIdle && bytes[i + 1] == ztest::kDsdIdle) continue;
    out.push_back(bytes[i]);
    out.push_back(bytes[i + 1]);
  }
  return out;
}

// A DoP stream as DSD bytes per frame, channel after channel, the earlier byte first.
std::vector<uint8_t> DopPayload(const ztest::DopFrames& dop) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < dop.markers.size(); ++i) {
    // One DoP frame yields four bytes: left and right of the earlier DSD byte, then left and right
    // of the later one. That is the order Interleaved produces, so the two can be compared
    // directly.
    for (int k = 0; k < 2; ++k) {
      out.push_back(dop.payload[0][2 * i + k]);
      out.push_back(dop.payload[1][2 * i + k]);
    }
  }
  return out;
}

TEST(NativeDsdPlayerTest, StagedDsdTracksPlayAsOneStreamEvenWithGaplessOff) {
  zaudio::SimKsPinSpec pin;
  pin.dataRanges = zaudio::BuildKsDataRanges({ztest::DsdRange(44100, 2822400)});
  pin.accept = {{.rate = 352800}};
  for (bool three : {false, true}) {
    SCOPED_TRACE(three ? "three tracks" : "two tracks");
    ztest::DsdRig rig;
    rig.AddUsbDac();
    rig.AddDacFilter(pin);
    ztest::FakeDecoderFactory decoders;
    AudioDecoderHost::SetFactory([&decoders](int32_t) { return decoders.Create(); });
    const double seconds[] = {0.3, 0.2, 0.25};
    const std::u16string paths[] = {u"/music/a.dsf", u"/music/b.dsf", u"/music/c.dsf"};
    for (int i = 0; i < 3; ++i) decoders.AddTrack(paths[i], DsdTrack(kDsd64, seconds[i]));
    ztest::ClockPump pump(rig.Clock(), 2);
    pump.Start();
    {
      Player player(AudioOut::kDsdNative);
      Player::Impl& e = *player.Engine();
      e.consoleQuiet.store(true);
      e.dsdMode.store(Player::Impl::kDsdNative);
      e.output.SetDeviceId(ztest::kDsdDacEndpointId);
      ASSERT_TRUE(player.Open(paths[0]));
      auto stage = [&e](const std::u16string& p) {
        std::lock_guard<std::mutex> g(e.nextTrackLock);
        e.stagedNextPath = p;
      };
      stage(paths[1]);
      // Holding the second track at its first read leaves time to stage the third. Otherwise the
      // second could play out before the test thread gets to it.
      if (three) decoders.HoldReadsAt(0, false, paths[1]);
      ASSERT_TRUE(player.Play());
      if (three) {
        ASSERT_TRUE(decoders.WaitUntilReadHeld());
        // Takes the flag down as well as checking it. It proves that the switch to the second
        // track has happened, so the path staged next follows that track and does not replace it.
        ASSERT_TRUE(e.trackSwitched.exchange(false));
        stage(paths[2]);
        decoders.ReleaseReads();
      }
      ASSERT_TRUE(Eventually([&] { return player.GetState() == 0 && !e.running.load(); }));
      EXPECT_TRUE(e.finished.load()) << player.LastError();
      EXPECT_EQ(player.CurrentPath(), paths[three ? 2 : 1]);
    }
    pump.Stop();
    AudioDecoderHost::SetFactory({});
    // Had the device been reopened between tracks, this last stream would lack the earlier ones,
    // and the comparison from its first audible byte on would fail.
    const auto stream = rig.Ks().LastStream();
    ASSERT_TRUE(stream);
    const std::vector<uint8_t>& played = stream->played;
    size_t lead = 0;
    while (lead < played.size() && played[lead] == ztest::kDsdIdle) ++lead;
    std::vector<uint8_t> expected;
    for (int i = 0; i < (three ? 3 : 2); ++i) {
      // The parts are 105840, 70560 and 88200 frames of two bytes. They are joined without a gap,
      // so even one idle frame between two tracks shifts the rest and fails the test.
      const std::vector<uint8_t> part =
          Interleaved(0, static_cast<int64_t>(seconds[i] * kDsd64 / 8));
      expected.insert(expected.end(), part.begin(), part.end());
    }
    ASSERT_GE(played.size(), lead + expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + lead));
    for (size_t i = lead + expected.size(); i < played.size(); ++i)
      ASSERT_EQ(played[i], ztest::kDsdIdle) << "after the body, at " << i;
  }
}

TEST_F(DsdPlayerTest, RemoteDopSourceWithOddBlocksAndStallsCarriesEveryByte) {
  AddDevice(DopDac(WaveFormat::Extensible(176400, 2, 32, 24, false, 0x3)));
  NewPlayer();
  e().output.SetDeviceId(kDacId);
  ztest::FakeTrack t = DsdTrack(kDsd64, 0.5);
  // An odd block leaves one DSD byte per channel without a partner, since a DoP frame takes two.
  // The packer has to carry it over into the next block, and the stalls of 25 ms put pauses
  // between those blocks.
  t.blockFrames = 30001;
  t.stallEvery = 2;
  t.stallMs = 25;
  decoders.AddTrack(u"//nas/music/a.dsf", t);
  ASSERT_TRUE(player->Open(u"//nas/music/a.dsf"));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load()) << player->LastError();
  const std::vector<uint8_t> heard = ztest::Audible(*ep, 8);
  const ztest::DopFrames dop = ztest::SplitDop(heard.data(), heard.size(), 2, 4);
  EXPECT_EQ(ztest::FirstMarkerFault(dop), -1);
  // A stall may be bridged with idle frames, so these are removed before comparing. What remains
  // must be the whole source, in order.
  EXPECT_TRUE(WithoutIdleFrames(DopPayload(dop)) == Interleaved(0, 0.5 * kDsd64 / 8));
}

TEST_F(DsdPlayerTest, DopHotSwapKeepsTheDeviceAndBridgesAPendingPreparationWithSilence) {
  AddDevice(DopDac(WaveFormat::Extensible(176400, 2, 32, 24, false, 0x3)));
  NewPlayer();
  e().output.SetDeviceId(kDacId);
  decoders.AddTrack(u"/music/a.dsf", DsdTrack(kDsd64, 0.3));
  decoders.AddTrack(u"/music/b.dsf", DsdTrack(kDsd64, 0.2));
  OpenWithNext(u"/music/a.dsf", u"/music/b.dsf");
  // Has to be in place before Play, since the preparation of the staged track may start as soon as
  // playback does.
  decoders.HoldOpens(u"/music/b.dsf");
  const LogMark log;
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilOpenHeld());
  // The first track ends and its DoP silence keeps the device playing for a while.
  const size_t firstTrackBytes = static_cast<size_t>(0.3 * kDsd64 / 16) * 8;
  // The first track fills 52920 DoP frames, or 423360 bytes. Another 300000 bytes are 37500
  // frames, a good 0.2 s of silence played while the second track still cannot open.
  ASSERT_TRUE(Eventually([&] { return ep->Captured().size() > firstTrackBytes + 300000; }));
  decoders.ReleaseOpens();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load()) << player->LastError();
  EXPECT_EQ(player->CurrentPath(), u"/music/b.dsf");
  EXPECT_TRUE(log.Has("DoP hot-swap keep device rate=176400 ch=2 path=/music/b.dsf"))
      << log.Since();
  // One stream means the silence came through the open device. A reopen would have started a
  // second one.
  EXPECT_EQ(ztest::ExclusiveStreams(*ep).size(), 1u);
  const std::vector<uint8_t> heard = ztest::Audible(*ep, 8);
  const ztest::DopFrames dop = ztest::SplitDop(heard.data(), heard.size(), 2, 4);
  EXPECT_EQ(ztest::FirstMarkerFault(dop), -1);
  std::vector<uint8_t> expected = Interleaved(0, 0.3 * kDsd64 / 8);
  const std::vector<uint8_t> second = Interleaved(0, 0.2 * kDsd64 / 8);
  expected.insert(expected.end(), second.begin(), second.end());
  // The difference in size to the expected bytes is the idle part, at four bytes per DoP frame.
  // The limit below of 28232 bytes is twice the prefill of 3529 frames, so the prefill alone
  // cannot satisfy it.
  const std::vector<uint8_t> payload = DopPayload(dop);
  EXPECT_TRUE(WithoutIdleFrames(payload) == expected);
  // Silence between the tracks: well over the device's own prefill.
  EXPECT_GT(payload.size() - expected.size(), 2 * 4 * 3529u);
}

TEST_F(DsdPlayerTest, DopHotSwapToAnotherRateReopensTheDevice) {
  zaudio::SimEndpointConfig cfg = DopDac(WaveFormat::Extensible(176400, 2, 32, 24, false, 0x3));
  // DSD128 needs 5644800 / 16 = 352800 Hz for DoP. With this format on offer the second track can
  // stay on DoP after the reopen.
  cfg.exclusiveFormats.push_back(WaveFormat::Extensible(352800, 2, 32, 24, false, 0x3));
  AddDevice(cfg);
  NewPlayer();
  e().output.SetDeviceId(kDacId);
  decoders.AddTrack(u"/music/a.dsf", DsdTrack(kDsd64, 0.2));
  decoders.AddTrack(u"/music/b.dsf", DsdTrack(kDsd128, 0.2));
  OpenWithNext(u"/music/a.dsf", u"/music/b.dsf");
  const LogMark log;
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load()) << player->LastError();
  EXPECT_TRUE(log.Has("DoP hot-swap reopen (rate/format change) path=/music/b.dsf")) << log.Since();
  const auto streams = ztest::ExclusiveStreams(*ep);
  ASSERT_EQ(streams.size(), 2u);
  const auto calls = ep->InitializeCalls();
  EXPECT_EQ(calls.back().format.sampleRate, 352800u);
  const std::vector<uint8_t> all = ep->Captured();
  // Only the second stream is taken apart, as the first carries the DSD64 track at the other rate.
  const ztest::DopFrames dop =
      ztest::SplitDop(all.data() + streams[1].first, streams[1].second - streams[1].first, 2, 4);
  EXPECT_EQ(ztest::FirstMarkerFault(dop), -1);
  EXPECT_TRUE(WithoutIdleFrames(DopPayload(dop)) == Interleaved(0, 0.2 * kDsd128 / 8));
}

TEST_F(DsdPlayerTest, DopPreparationDropsStaleResultsAndRefusesAFailedPathUnlessForced) {
  NewPlayer();
  Player::Impl& x = e();
  decoders.AddTrack(u"/music/a.dsf", DsdTrack(kDsd64, 0.2));
  decoders.AddTrack(u"/music/b.dsf", DsdTrack(kDsd64, 0.2));
  ztest::FakeTrack bad = DsdTrack(kDsd64, 0.2);
  bad.openError = "坏文件";
  decoders.AddTrack(u"/music/bad.dsf", bad);
  // Counts preparations still in flight, including one whose result is no longer wanted, which the
  // state alone does not show.
  auto idle = [&] {
    std::lock_guard<std::mutex> g(x.poolTasks->lock);
    return x.poolTasks->dopPreps == 0;
  };

  // A result that arrives after a newer submission changes nothing.
  decoders.HoldOpens(u"/music/a.dsf");
  ASSERT_TRUE(x.SubmitDopPrep(u"/music/a.dsf", false));
  ASSERT_TRUE(decoders.WaitUntilOpenHeld());
  ASSERT_TRUE(x.SubmitDopPrep(u"/music/b.dsf", false));
  ASSERT_TRUE(Eventually([&] { return x.dopPrepState.load() == Player::Impl::kPrepReady; }));
  decoders.ReleaseOpens();
  // The state is already ready before the held open is released. Waiting until the older task has
  // ended makes sure its late result had the chance to do harm before the checks below.
  ASSERT_TRUE(Eventually(idle));
  EXPECT_EQ(x.dopPrepState.load(), Player::Impl::kPrepReady);
  {
    // Path and decoder are checked together under their lock, because a stale result that replaced
    // just one of them would play the wrong file.
    std::lock_guard<std::mutex> g(x.dopPrepLock);
    EXPECT_EQ(x.dopPrepPath, u"/music/b.dsf");
    EXPECT_EQ(x.dopPrepDecoder.GetTrackInfo().path, u"/music/b.dsf");
  }

  // A failed path is not prepared again, unless the user picks it (forced).
  x.CancelDopPrep();
  ASSERT_TRUE(x.SubmitDopPrep(u"/music/bad.dsf", false));
  ASSERT_TRUE(Eventually([&] { return x.dopPrepState.load() == Player::Impl::kPrepFailed; }));
  // Applying a failed preparation reports false and returns the state to idle. The failed path is
  // still remembered, which is why the unforced submission below is refused although nothing is
  // pending.
  EXPECT_FALSE(x.ApplyDopHotSwap(false));
  EXPECT_EQ(x.dopPrepState.load(), Player::Impl::kPrepIdle);
  EXPECT_FALSE(x.SubmitDopPrep(u"/music/bad.dsf", false));
  EXPECT_TRUE(x.SubmitDopPrep(u"/music/bad.dsf", true));
  ASSERT_TRUE(Eventually([&] { return x.dopPrepState.load() == Player::Impl::kPrepFailed; }));
  // The failed state can be seen before the pool task has ended, so the test waits for the task
  // too before the player is torn down.
  ASSERT_TRUE(Eventually(idle));
}

TEST_F(DsdPlayerTest, SeekOnDopNeverMixesAndKeepsTheMarkersAlternating) {
  AddDevice(DopDac(WaveFormat::Extensible(176400, 2, 32, 24, false, 0x3)));
  NewPlayer();
  e().output.SetDeviceId(kDacId);
  decoders.AddTrack(u"/music/a.dsf", DsdTrack(kDsd64, 1.0));
  ASSERT_TRUE(player->Open(u"/music/a.dsf"));
  // Reads wait before the track could end, so the seek is taken while it plays on any machine.
  decoders.HoldReadsAt(282240);
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  // Taken after playback has started, so the log checks below see just the lines written from the
  // seek on.
  const LogMark log;
  // Reads are held at 282240 of 352800 byte frames, 0.8 s into the track, so this seek goes
  // backwards over data that was already decoded.
  ASSERT_TRUE(player->Seek(0.5));
  decoders.ReleaseReads();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load()) << player->LastError();
  EXPECT_TRUE(log.Has("SeekXF pcm-ready bitperfect samples=")) << log.Since();
  // A crossfade computes new sample values, which would ruin DSD bits and DoP markers alike, so on
  // this path the seek has to cut over without one.
  EXPECT_FALSE(log.Has("SeekXF mix"));
  const std::vector<uint8_t> heard = ztest::Audible(*ep, 8);
  const ztest::DopFrames dop = ztest::SplitDop(heard.data(), heard.size(), 2, 4);
  EXPECT_EQ(ztest::FirstMarkerFault(dop), -1);
  // The track ends with the bytes from the target on, untouched.
  const std::vector<uint8_t> payload = WithoutIdleFrames(DopPayload(dop));
  // From byte frame 176400 to the end, another 176400 frames. How much was played before the seek
  // depends on timing, so the comparison is anchored at the end of the payload.
  const std::vector<uint8_t> tail = Interleaved(0.5 * kDsd64 / 8, 0.5 * kDsd64 / 8);
  ASSERT_GE(payload.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), payload.end() - tail.size()));
}

TEST(NativeDsdPlayerTest, SeekNeverMixesAndPlaysOnFromTheTarget) {
  zaudio::SimKsPinSpec pin;
  pin.dataRanges = zaudio::BuildKsDataRanges({ztest::DsdRange(44100, 2822400)});
  pin.accept = {{.rate = 352800}};
  ztest::DsdRig rig;
  rig.AddUsbDac();
  rig.AddDacFilter(pin);
  ztest::FakeDecoderFactory decoders;
  AudioDecoderHost::SetFactory([&decoders](int32_t) { return decoders.Create(); });
  decoders.AddTrack(u"/music/a.dsf", DsdTrack(kDsd64, 1.0));
  ztest::ClockPump pump(rig.Clock(), 2);
  pump.Start();
  const LogMark log;
  {
    Player player(AudioOut::kDsdNative);
    Player::Impl& e = *player.Engine();
    e.consoleQuiet.store(true);
    e.dsdMode.store(Player::Impl::kDsdNative);
    e.output.SetDeviceId(ztest::kDsdDacEndpointId);
    ASSERT_TRUE(player.Open(u"/music/a.dsf"));
    // 200000 byte frames are about 0.57 s, short of the end and past the target of 0.25 s, so the
    // seek is made in mid-track and goes back.
    decoders.HoldReadsAt(200000);
    ASSERT_TRUE(player.Play());
    ASSERT_TRUE(decoders.WaitUntilReadHeld());
    ASSERT_TRUE(player.Seek(0.25));
    decoders.ReleaseReads();
    ASSERT_TRUE(Eventually([&] { return player.GetState() == 0 && !e.running.load(); }));
    EXPECT_TRUE(e.finished.load()) << player.LastError();
  }
  pump.Stop();
  AudioDecoderHost::SetFactory({});
  EXPECT_TRUE(log.Has("SeekXF pcm-ready bitperfect samples=")) << log.Since();
  EXPECT_FALSE(log.Has("SeekXF mix"));
  const auto stream = rig.Ks().LastStream();
  ASSERT_TRUE(stream);
  // The track ends with the bytes from the target on, untouched.
  const std::vector<uint8_t> payload = WithoutIdleFrames(stream->played);
  // The target lies at byte frame 88200, which leaves 264600 frames or 529200 bytes to the end of
  // the track.
  const std::vector<uint8_t> tail = Interleaved(0.25 * kDsd64 / 8, 0.75 * kDsd64 / 8);
  ASSERT_GE(payload.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), payload.end() - tail.size()));
}

}  // namespace
