#include "engine/Player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/AudioOut.h"
#include "engine/EngineTestSupport.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppDataDir.h"
#include "lib/text/Utf.h"
#include "media/CdRom.h"
#include "output/WasapiAudioOutput.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/CdImageFixtures.h"
#include "support/FailureWords.h"
#include "support/FakeDecoder.h"
#include "support/TempDir.h"

namespace player_test {

namespace {

using zaudio::WaveFormat;

constexpr int32_t kRate = 48000;

using ztest::Audible;
using ztest::Eventually;

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("zh-CN");  // before any thread turns a failure into words
    zaudio::SimEndpointConfig cfg;
    cfg.mixFormat = WaveFormat::Extensible(kRate, 2, 32, 32, true, 0x3);
    cfg.exclusiveFormats =
        zaudio::SimFormatsAtRates({44100, 48000, 96000}, WaveFormat::Pcm(48000, 2, 16));
    cfgUsed = cfg;
    ep = zaudio::SimEndpoint::Create(cfg);
    devices.Add(ep);
    AudioDecoderHost::SetFactory([this](int32_t) { return decoders.Create(); });
    track = (dir / "track.flac").string();
    ztest::WriteFile(track, "x");
    trackPath = std::u16string(track.begin(), track.end());
    decoders.AddPcmTrack(trackPath, kRate, 2, 1.0);
    player = std::make_unique<Player>();
    e().consoleQuiet.store(true);
    pump.Start();
  }
  void TearDown() override {
    decoders.ReleaseReads();
    clock.SetAutoAdvance(true);
    player.reset();
    pump.Stop();
    AudioDecoderHost::SetFactory({});
    AudioOut::SetFactory({});
  }
  Player::Impl& e() { return *player->Engine(); }
  bool WaitStopped() {
    return Eventually([&] { return player->GetState() == 0 && !e().running.load(); });
  }
  int64_t AudibleFrames(int32_t frameBytes) {
    return static_cast<int64_t>(Audible(*ep, frameBytes).size()) / frameBytes;
  }

  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock{clock};
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator scopedDevices{devices};
  std::shared_ptr<zaudio::SimEndpoint> ep;
  zaudio::SimEndpointConfig cfgUsed;
  ztest::FakeDecoderFactory decoders;
  ztest::TempDir dir;
  std::string track;
  std::u16string trackPath;
  ztest::ClockPump pump{clock, 5};
  std::unique_ptr<Player> player;
};

TEST_F(PlayerTest, PlaysToTheEndDeliveringExactlyTheDecodedFrames) {
  for (bool crossfade : {true, false}) {
    SCOPED_TRACE(crossfade ? "with read-ahead ring" : "without ring");
    ep->ClearCapture();
    e().trackCrossfadeEnabled.store(crossfade);
    ASSERT_TRUE(player->Open(trackPath));
    const int64_t t0 = clock.NowMs();
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(e().finished.load());
    EXPECT_EQ(player->GetState(), 0);
    EXPECT_DOUBLE_EQ(player->Position(), 1.0);
    EXPECT_TRUE(player->LastError().empty());
    // The device played the whole track before the stream closed.
    EXPECT_GE(clock.NowMs() - t0, 1000);
    const AudioOutputFormat f{kRate, 2, 8, kPcmFloat, 0};
    EXPECT_EQ(Audible(*ep, 8), ztest::FakeDecoderFactory::Pattern(f, 0, kRate));
    std::string notice;
    EXPECT_FALSE(player->TakeNotice(notice));
  }
}

// A track starts only once decode-ahead holds its start: while the reads are held short of that,
// the device stays stopped and nothing of the track reaches it however long the clock runs; then
// it plays whole.
TEST_F(PlayerTest, ATrackStartsOnlyOnceDecodeAheadHoldsItsStart) {
  decoders.AddPcmTrack(trackPath, kRate, 2, 2.0);
  decoders.HoldReadsAt(kRate / 10);  // short of the start's 200 ms
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  ASSERT_TRUE(Eventually([&] { return e().awaitingDecodeAhead.load(); }));
  EXPECT_GT(ep->StartCount(), 0);
  EXPECT_EQ(ep->StopCount(), ep->StartCount()) << "the device runs";
  clock.AdvanceMs(300);
  EXPECT_EQ(AudibleFrames(8), 0);
  EXPECT_EQ(player->GetState(), 1);
  decoders.ReleaseReads();
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
  const AudioOutputFormat f{kRate, 2, 8, kPcmFloat, 0};
  EXPECT_EQ(Audible(*ep, 8), ztest::FakeDecoderFactory::Pattern(f, 0, 2 * kRate));
}

// A stop during the start's wait for decode-ahead wakes that wait at once: it does not wait for
// the reader, which here is stuck in a read that ignores the abort (on a busy machine, a reader
// slow to come to its aborted read).
TEST_F(PlayerTest, AStopWakesTheStartsWaitForDecodeAhead) {
  decoders.AddPcmTrack(trackPath, kRate, 2, 2.0);
  decoders.HoldReadsAt(kRate / 10, /*ignoreAbort=*/true);
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  ASSERT_TRUE(Eventually([&] { return e().awaitingDecodeAhead.load(); }));
  std::thread stopper([&] { e().Stop(-1); });
  // The start's wait ended while the read is still held.
  EXPECT_TRUE(Eventually([&] { return !e().awaitingDecodeAhead.load(); }));
  decoders.ReleaseReads();
  stopper.join();
  EXPECT_TRUE(WaitStopped());
  EXPECT_FALSE(e().finished.load());
  EXPECT_EQ(AudibleFrames(8), 0);
}

TEST_F(PlayerTest, SecondPlayFailsAndLeavesTheFirstThreadRunning) {
  decoders.HoldReadsAt(4096);
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  EXPECT_FALSE(player->Play());
  EXPECT_EQ(ztest::ZhCnText(player->LastError()), "已在播放中");
  EXPECT_TRUE(e().running.load());
  decoders.ReleaseReads();
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
}

TEST_F(PlayerTest, PlayWithoutOpenTrackFails) {
  EXPECT_FALSE(player->Play());
  EXPECT_EQ(ztest::ZhCnText(player->LastError()), "尚未打开文件");
  player->Pause();  // nothing happens before Play
  EXPECT_EQ(player->GetState(), 0);
}

TEST_F(PlayerTest, StartPausedHoldsUntilResume) {
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play(true));
  ASSERT_TRUE(Eventually([&] { return player->GetState() == 2; }));
  clock.AdvanceMs(500);
  EXPECT_EQ(AudibleFrames(8), 0);
  player->Resume();
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
  EXPECT_EQ(AudibleFrames(8), kRate) << ep->Releases().size() << " releases, captured "
                                     << ep->Captured().size() << " " << player->LastError();
}

// The UI reads the name of the device the playback thread opened and the sound system it plays
// through, from the player's copies.
TEST_F(PlayerTest, TheOpenedDeviceAndItsSoundSystemArePublishedWhilePlaying) {
  EXPECT_EQ(player->OpenedDeviceName(), u"");
  decoders.HoldReadsAt(4096);
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  EXPECT_EQ(player->OpenedDeviceName(), cfgUsed.name);
  EXPECT_EQ(player->OutputSoundSystem(), "Sim");
  decoders.ReleaseReads();
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(player->OpenedDeviceName(), u"");
  EXPECT_EQ(player->OutputSoundSystem(), "ALSA");  // what the output kind runs on here
}

// A paused thread sleeps until a request comes: a resume or a stop wakes it at once, with the
// clock standing still (it never looks again on a tick of its own).
TEST_F(PlayerTest, APausedThreadWakesAtTheRequestNotOnATick) {
  decoders.AddPcmTrack(trackPath, kRate, 2, 4.0);
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return AudibleFrames(8) > 4800; }));
  struct PumpAgain {
    ztest::ClockPump& pump;
    ~PumpAgain() { pump.Start(); }
  } pumpAgain{pump};
  // Pauses, moving the clock until the thread has paused the output (at its next check, one
  // written chunk at most) and waits on the clock.
  auto pauseAndWait = [&] {
    pump.Stop();
    const int stops = ep->StopCount();
    player->Pause();
    for (int step = 0; step < 100 && ep->StopCount() == stops; ++step) {
      const int sleeping = clock.Sleepers();
      clock.AdvanceMs(5);
      clock.WaitForDueSleepers(1000);
      clock.WaitForSleepers(sleeping, 200);
    }
    return ep->StopCount() > stops && clock.WaitForSleepers(1);
  };
  ASSERT_TRUE(pauseAndWait());
  int64_t still = clock.NowMs();
  const int starts = ep->StartCount();
  player->Resume();
  ASSERT_TRUE(Eventually([&] { return ep->StartCount() > starts; }, 3000));
  EXPECT_EQ(clock.NowMs(), still);
  pump.Start();
  ASSERT_TRUE(Eventually([&] { return AudibleFrames(8) > 2 * 4800; }));
  ASSERT_TRUE(pauseAndWait());
  still = clock.NowMs();
  EXPECT_TRUE(player->Shutdown(5000));
  EXPECT_FALSE(e().running.load());
  EXPECT_EQ(clock.NowMs(), still);
}

class ExclusivePlayerTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    e().output.SetExclusiveWish(true);
    decoders.AddPcmTrack(trackPath, kRate, 2, 4.0);
  }
  // Another program opening the device exclusively.
  std::unique_ptr<zaudio::AudioClient> OpenOtherProgram() {
    std::unique_ptr<zaudio::AudioClient> c;
    if (zaudio::Failed(ep->Activate(&c))) return nullptr;
    if (zaudio::Failed(c->Initialize(zaudio::ShareMode::kExclusive, false, 100000, 0,
                                     WaveFormat::Pcm(48000, 2, 16))))
      return nullptr;
    return c;
  }
};

TEST_F(ExclusivePlayerTest, PauseReleasesTheDeviceAndResumeReopensIt) {
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return AudibleFrames(4) > 4800; }));
  // The clock moves in 5 ms steps, each taken only after every thread it woke is back on the
  // clock, so the time measured is the thread's and not how quickly this test looked.
  pump.Stop();
  const int64_t pausedAt = clock.NowMs();
  player->Pause();
  // The thread gives the device up at its next check (one written chunk at most, then the
  // first 20 ms poll): another program can open it.
  std::unique_ptr<zaudio::AudioClient> other;
  for (int step = 0; step < 100 && !(other = OpenOtherProgram()); ++step) {
    const int sleeping = clock.Sleepers();
    clock.AdvanceMs(5);
    clock.WaitForDueSleepers(1000);
    clock.WaitForSleepers(sleeping, 200);
  }
  pump.Start();
  ASSERT_NE(other, nullptr);
  EXPECT_LE(clock.NowMs() - pausedAt, 100);
  EXPECT_EQ(player->GetState(), 2);
  other.reset();
  const int64_t heard = AudibleFrames(4);
  clock.AdvanceMs(300);
  EXPECT_EQ(AudibleFrames(4), heard);
  player->Resume();
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
  // Every decoded frame reached the device across the reopen.
  EXPECT_EQ(AudibleFrames(4), 4 * kRate);
}

TEST_F(ExclusivePlayerTest, ReopenAtAnotherRateKeepsThePosition) {
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return AudibleFrames(4) > 48000; }));
  player->Pause();
  std::unique_ptr<zaudio::AudioClient> other;
  ASSERT_TRUE(Eventually([&] { return (other = OpenOtherProgram()) != nullptr; }));
  other.reset();
  const double before = player->Position();
  zaudio::SimEndpointConfig cfg;
  cfg.mixFormat = WaveFormat::Extensible(kRate, 2, 32, 32, true, 0x3);
  cfg.exclusiveFormats = zaudio::SimFormatsAtRates({96000}, WaveFormat::Pcm(96000, 2, 16));
  ep->SetConfig(cfg);
  pump.Stop();
  player->Resume();
  pump.Start();
  // The clock runs at most 10 ms past each look, so the position read is the reopen's.
  ASSERT_TRUE(Eventually([&] {
    pump.LimitTo(clock.NowMs() + 10);
    return e().positionRate.load() == 96000;
  }));
  EXPECT_NEAR(player->Position(), before, 0.05);
  pump.LimitTo(-1);
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
  EXPECT_DOUBLE_EQ(player->Position(), 4.0);
}

// Exclusive output is bit-perfect: a file of another rate or channel count is not staged for a
// gapless switch (which would convert it) but starts on its own, with the device reopened at its
// format. Each file reaches the device whole, at its own rate and channel count, in order.
TEST_F(ExclusivePlayerTest, AnotherRateOrChannelCountReopensTheDeviceAtItsFormat) {
  zaudio::SimEndpointConfig cfg = cfgUsed;
  cfg.exclusiveFormats.clear();
  for (uint16_t ch : {2, 6})
    for (const auto& f :
         zaudio::SimFormatsAtRates({44100, 48000, 96000}, WaveFormat::Pcm(48000, ch, 16)))
      cfg.exclusiveFormats.push_back(f);
  ep->SetConfig(cfg);
  e().gaplessEnabled.store(true);
  e().trackCrossfadeEnabled.store(false);
  struct File {
    int32_t rate;
    int32_t channels;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
  };
  const Case cases[] = {
      {"44.1, 96, 44.1 kHz", {{44100, 2}, {96000, 2}, {44100, 2}}},
      {"stereo, 5.1, stereo", {{44100, 2}, {44100, 6}, {44100, 2}}},
  };
  constexpr double kSeconds = 0.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ep->ClearCapture();
    const size_t callsBefore = ep->InitializeCalls().size();
    std::vector<std::u16string> paths;
    for (size_t i = 0; i < c.files.size(); ++i) {
      const std::string p = (dir / ("f" + std::to_string(i) + ".flac")).string();
      ztest::WriteFile(p, "x");
      paths.emplace_back(p.begin(), p.end());
      decoders.AddPcmTrack(paths.back(), c.files[i].rate, c.files[i].channels, kSeconds);
    }
    // As the application controller does: stage the next file unless it needs the output
    // reopened; start it on its own when the track ended without switching.
    for (size_t i = 0; i < paths.size(); ++i) {
      ASSERT_TRUE(player->Open(paths[i]));
      // The clock stays within the file's first fifth until the exclusive stream is seen, so a
      // file cannot play through (and its stream close) before this thread looks.
      pump.LimitTo(clock.NowMs() + 100);
      ASSERT_TRUE(player->Play());
      const bool exclusive = Eventually([&] { return e().exclusiveOutput.load(); });
      pump.LimitTo(-1);
      ASSERT_TRUE(exclusive);
      if (i + 1 < paths.size()) {
        EXPECT_TRUE(e().NeedsOutputReopenFor(paths[i + 1]));
        EXPECT_FALSE(player->SetNextTrack(paths[i + 1]));
      }
      ASSERT_TRUE(WaitStopped());
      ASSERT_TRUE(e().finished.load()) << player->LastError();
    }
    // One exclusive stream per file, each the file's own frames at its own format.
    std::vector<zaudio::SimEndpoint::InitializeCall> streams;
    for (const auto& call : ep->InitializeCalls())
      if (call.result == zaudio::Result::kOk) streams.push_back(call);
    streams.erase(streams.begin(), streams.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(callsBefore, streams.size())));
    ASSERT_EQ(streams.size(), c.files.size());
    const std::vector<uint8_t> captured = ep->Captured();
    const auto releases = ep->Releases();
    size_t at = 0;
    size_t r = 0;
    for (size_t k = 0; k < streams.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(streams[k].mode, zaudio::ShareMode::kExclusive);
      EXPECT_EQ(static_cast<int32_t>(streams[k].format.sampleRate), c.files[k].rate);
      EXPECT_EQ(static_cast<int32_t>(streams[k].format.channels), c.files[k].channels);
      const size_t frameBytes = streams[k].format.blockAlign;
      const size_t end = k + 1 < streams.size() ? streams[k + 1].capturedBefore : captured.size();
      std::vector<uint8_t> audible;
      for (; r < releases.size() && at < end; ++r) {
        const size_t n = static_cast<size_t>(releases[r].frames) * frameBytes;
        if (!releases[r].silent)
          audible.insert(audible.end(), captured.begin() + static_cast<std::ptrdiff_t>(at),
                         captured.begin() + static_cast<std::ptrdiff_t>(std::min(at + n, end)));
        at += n;
      }
      const AudioOutputFormat f{c.files[k].rate, c.files[k].channels, 2 * c.files[k].channels,
                                kPcmS16, 0};
      const auto frames = static_cast<int64_t>(kSeconds * c.files[k].rate);
      EXPECT_TRUE(audible == ztest::FakeDecoderFactory::Pattern(f, 0, frames))
          << audible.size() << " bytes, wanted " << frames * f.frameBytes;
    }
  }
}

TEST_F(ExclusivePlayerTest, DeviceTakenPausesAutomaticallyAndResumeWhileBusyPausesAgain) {
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return AudibleFrames(4) > 4800; }));
  // The device goes away under a write.
  ep->InvalidateAt(clock.NowNs());
  // The announcement comes last, after the paused state.
  ASSERT_TRUE(Eventually([&] { return e().outputOpenFailed.load(); }));
  EXPECT_EQ(player->GetState(), 2);
  EXPECT_TRUE(e().outputOpenFailed.exchange(false));
  EXPECT_FALSE(player->LastError().empty());
  EXPECT_TRUE(e().running.load());
  // The device is back but another program holds it: resuming pauses again and tells the user
  // once more.
  devices.Remove(ep->Id());
  auto busy = zaudio::SimEndpoint::Create(cfgUsed);
  busy->FailActivate(zaudio::Result::kDeviceInUse, 1000);
  devices.Add(busy);
  player->Resume();
  ASSERT_TRUE(Eventually([&] { return e().outputOpenFailed.load() || !e().running.load(); }));
  EXPECT_TRUE(e().outputOpenFailed.load()) << player->LastError();
  EXPECT_EQ(player->GetState(), 2);
  EXPECT_TRUE(e().running.load());
  player->Close();
  std::string notice;
  EXPECT_FALSE(player->TakeNotice(notice));
}

// Scripted output: exact texts of device loss and output failures.
class ScriptedPlayerTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    AudioOut::SetFactory(
        [this](int32_t) { return std::make_unique<ztest::ScriptedOutput>(script); });
    player = std::make_unique<Player>();
    e().consoleQuiet.store(true);
    e().trackCrossfadeEnabled.store(false);
  }
  ztest::ScriptedOutput::Script script;
};

TEST_F(ScriptedPlayerTest, BusyWriteAutoPausesWithTheFixedTextWhenTheOutputHasNone) {
  {
    std::lock_guard<std::mutex> g(script.mutex);
    script.writeFailures = 1;
    script.writeCode = 2;
  }
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return e().outputOpenFailed.load(); }));
  EXPECT_EQ(player->GetState(), 2);
  EXPECT_EQ(ztest::ZhCnText(player->LastError()), "播放设备被其它程序独占，已自动暂停");
  // Still busy on resume.
  {
    std::lock_guard<std::mutex> g(script.mutex);
    script.openOk = false;
    script.openCode = 2;
  }
  e().outputOpenFailed.store(false);
  player->Resume();
  ASSERT_TRUE(Eventually([&] { return e().outputOpenFailed.load(); }));
  EXPECT_EQ(ztest::ZhCnText(player->LastError()), "播放设备正被其它程序独占，无法出声");
  EXPECT_EQ(player->GetState(), 2);
  // The device comes back; then another kind of write failure ends playback with a notice.
  {
    std::lock_guard<std::mutex> g(script.mutex);
    script.openOk = true;
    script.writeFailures = 1;
    script.writeCode = 0;
  }
  player->Resume();
  ASSERT_TRUE(WaitStopped());
  EXPECT_FALSE(e().finished.load());
  std::string notice;
  EXPECT_TRUE(player->TakeNotice(notice));
  EXPECT_EQ(ztest::ZhCnText(notice), "音频输出失败");
  EXPECT_FALSE(player->TakeNotice(notice));
}

TEST_F(ScriptedPlayerTest, ReadFailureTextsDependOnTheSource) {
  struct Case {
    const char* what;
    std::string readError;
    bool fileThere;
    std::string text;
    bool aborted;
  };
  const Case cases[] = {
      {"accessible, no decoder text", "", true, "解码失败", false},
      {"accessible, decoder text", "坏帧", true, "坏帧", false},
      // The interruption is told by its key: the same words as plain text are a failure.
      {"the interruption's words", "播放已中断", true, "播放已中断", false},
      {"file gone", "坏帧", false, "文件已不可访问（磁盘可能已移除）", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p =
        (dir / (std::string("t") + std::to_string(&c - cases) + ".flac")).string();
    const std::u16string path(p.begin(), p.end());
    if (c.fileThere) ztest::WriteFile(p, "x");
    ztest::FakeTrack t;
    t.info.sampleRate = kRate;
    t.info.channels = 2;
    t.info.duration = 1.0;
    t.totalFrames = kRate;
    t.failReadAtFrame = 8192;
    t.readError = c.readError;
    decoders.AddTrack(path, t);
    ASSERT_TRUE(player->Open(path));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(e().aborted.load(), c.aborted);
    std::string notice;
    EXPECT_TRUE(player->TakeNotice(notice));
    EXPECT_EQ(ztest::ZhCnText(notice), c.text);
  }
}

TEST_F(ScriptedPlayerTest, StopDuringAReadLeavesNoNoticeAndNoText) {
  decoders.HoldReadsAt(9000);
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  player->Close();
  std::string notice;
  EXPECT_FALSE(player->TakeNotice(notice));
  EXPECT_TRUE(player->LastError().empty());
  EXPECT_FALSE(e().finished.load());
}

TEST_F(ScriptedPlayerTest, ShutdownGivesUpOnAStuckThread) {
  decoders.HoldReadsAt(9000, /*ignoreAbort=*/true);
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  EXPECT_FALSE(player->Shutdown(100));
  EXPECT_TRUE(e().running.load());
  decoders.ReleaseReads();
  EXPECT_TRUE(player->Shutdown(5000));
  EXPECT_FALSE(e().running.load());
}

TEST_F(ScriptedPlayerTest, OpenFailureTakesTheDecoderText) {
  ztest::FakeTrack bad;
  bad.openError = "不支持的格式";
  decoders.AddTrack(u"/x/bad.bin", bad);
  EXPECT_FALSE(player->Open(u"/x/bad.bin"));
  EXPECT_EQ(ztest::ZhCnText(player->LastError()), "不支持的格式");
  EXPECT_FALSE(e().open.load());
}

TEST_F(ScriptedPlayerTest, OutputThatCannotOpenRaisesANotice) {
  {
    std::lock_guard<std::mutex> g(script.mutex);
    script.openOk = false;
  }
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(WaitStopped());
  std::string notice;
  EXPECT_TRUE(player->TakeNotice(notice));
  EXPECT_EQ(ztest::ZhCnText(notice), "无法打开音频输出设备");
  // Shared mode fails at once, without retries, and does not claim the device is taken.
  EXPECT_FALSE(e().outputOpenFailed.load());
  std::lock_guard<std::mutex> g(script.mutex);
  EXPECT_EQ(script.openTimesMs.size(), 1u);
}

TEST_F(ScriptedPlayerTest, NoticeFlagNeverPrecedesItsText) {
  // A flag taken before its text would be lost: the reader would then wait forever.
  for (int i = 0; i < 2000; ++i) {
    const std::string text = "n" + std::to_string(i);
    std::atomic<bool> raised{false};
    std::thread writer([&] {
      e().RaiseNotice(text);
      raised.store(true);
    });
    // Polls while the writer runs; a take after it finished must find the text, however late
    // the writer was scheduled.
    std::string out;
    bool got = false;
    while (!got) {
      const bool finished = raised.load();
      got = player->TakeNotice(out);
      if (finished) break;
    }
    writer.join();
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(out, text);
  }
}

TEST_F(ScriptedPlayerTest, ReplayGainScaleFollowsModeAndOpenTrack) {
  ztest::FakeTrack t;
  t.info.sampleRate = kRate;
  t.info.channels = 2;
  t.info.duration = 1.0;
  t.totalFrames = kRate;
  t.info.hasTrackGain = true;
  t.info.trackGain = 10.0f;
  t.info.hasTrackPeak = true;
  t.info.trackPeak = 0.9f;
  decoders.AddTrack(trackPath, t);
  e().replayGainMode.store(1);
  ASSERT_TRUE(player->Open(trackPath));
  EXPECT_NEAR(e().replayGainScale.load(), 1.0f / 0.9f, 1e-5f);
  e().replayGainMode.store(0);
  player->RefreshReplayGain();
  EXPECT_FLOAT_EQ(e().replayGainScale.load(), 1.0f);
}

// The device is taken under a write (auto-pause, output closed), then reopens in another format:
// every byte written after the reopen is the track in the new format, from the frame the device
// had heard on, to the end.
TEST_F(ScriptedPlayerTest, ReopenInAnotherFormatWritesOnlyTheNewFormat) {
  const AudioOutputFormat f48{kRate, 2, 8, kPcmFloat, 0};
  const AudioOutputFormat s48{kRate, 2, 4, kPcmS16, 0};
  const AudioOutputFormat f96{96000, 2, 8, kPcmFloat, 0};
  struct Case {
    const char* what;
    AudioOutputFormat from;
    AudioOutputFormat to;
  };
  const Case cases[] = {
      {"narrower frames", f48, s48},
      {"wider frames", s48, f48},
      {"other rate", f48, f96},
  };
  constexpr double kSeconds = 4.0;
  decoders.AddPcmTrack(trackPath, kRate, 2, kSeconds);
  for (bool ring : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (ring ? ", ring" : ", no ring"));
      e().trackCrossfadeEnabled.store(ring);
      {
        std::lock_guard<std::mutex> g(script.mutex);
        script.format = c.from;
        script.received.clear();
      }
      decoders.HoldReadsAt(kRate);
      ASSERT_TRUE(player->Open(trackPath));
      ASSERT_TRUE(player->Play());
      ASSERT_TRUE(decoders.WaitUntilReadHeld());
      {
        std::lock_guard<std::mutex> g(script.mutex);
        script.writeFailures = 1;
        script.writeCode = 2;
      }
      decoders.ReleaseReads();
      ASSERT_TRUE(Eventually([&] { return e().outputOpenFailed.load(); }));
      size_t before;
      {
        std::lock_guard<std::mutex> g(script.mutex);
        before = script.received.size();
        script.format = c.to;
      }
      e().outputOpenFailed.store(false);
      player->Resume();
      ASSERT_TRUE(WaitStopped());
      EXPECT_TRUE(e().finished.load()) << player->LastError();
      std::vector<uint8_t> after;
      {
        std::lock_guard<std::mutex> g(script.mutex);
        after.assign(script.received.begin() + static_cast<std::ptrdiff_t>(before),
                     script.received.end());
      }
      ASSERT_EQ(before % c.from.frameBytes, 0u);
      ASSERT_EQ(after.size() % c.to.frameBytes, 0u);
      const auto heard = static_cast<int64_t>(before / c.from.frameBytes);
      const auto resumeAt = static_cast<int64_t>(
          static_cast<double>(heard) / c.from.sampleRate * c.to.sampleRate + 0.5);
      const auto total = static_cast<int64_t>(kSeconds * c.to.sampleRate);
      const auto n = static_cast<int64_t>(after.size() / c.to.frameBytes);
      EXPECT_EQ(n, total - resumeAt);
      EXPECT_TRUE(after == ztest::FakeDecoderFactory::Pattern(c.to, total - n, n));
      player->Close();
    }
  }
}

}  // namespace

namespace {

ztest::FakeTrack DsdTrack(double seconds) {
  ztest::FakeTrack t;
  t.info.sampleRate = 2822400;
  t.info.channels = 2;
  t.info.duration = seconds;
  t.info.isDsd = true;
  t.info.dsdBitRate = 2822400;
  t.totalFrames = static_cast<int64_t>(seconds * 2822400);
  t.blockFrames = 65536;
  return t;
}

TEST_F(ScriptedPlayerTest, NextTrackOfTheSameCdKeepsTheCdDecoderOpen) {
  for (const char16_t* p :
       {u"cd-audio://D/Track 1", u"cd-audio://D/Track 2", u"cd-audio://E/Track 1"})
    decoders.AddPcmTrack(p, 44100, 2, 1.0);
  ASSERT_TRUE(player->Open(u"cd-audio://D/Track 1"));
  const int closes = decoders.CloseCount();
  ASSERT_TRUE(player->Open(u"cd-audio://D/Track 2"));
  EXPECT_EQ(decoders.CloseCount(), closes);
  EXPECT_EQ(player->CurrentPath(), u"cd-audio://D/Track 2");
  ASSERT_TRUE(player->Open(u"cd-audio://E/Track 1"));
  EXPECT_EQ(decoders.CloseCount(), closes + 1);
  ASSERT_TRUE(player->Open(trackPath));
  EXPECT_GE(decoders.CloseCount(), closes + 2);
}

TEST_F(ScriptedPlayerTest, PcmOpenAfterDsdTrackWaitsTheSettleTimeOnce) {
  const std::u16string dsd = u"/music/a.dsf";
  decoders.AddTrack(dsd, DsdTrack(0.2));
  decoders.AddTrack(u"/music/b.DFF", DsdTrack(0.2));
  auto playToEnd = [&](const std::u16string& p) {
    ASSERT_TRUE(player->Open(p));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(WaitStopped());
    ASSERT_TRUE(e().finished.load()) << player->LastError();
  };
  auto openTime = [&](const std::u16string& p) {
    const int64_t t0 = clock.NowMs();
    EXPECT_TRUE(player->Open(p));
    return clock.NowMs() - t0;
  };
  playToEnd(dsd);
  EXPECT_EQ(openTime(u"/music/b.DFF"), 0);  // DSD after DSD: no wait, whatever the case
  playToEnd(u"/music/b.DFF");
  const int64_t waited = openTime(trackPath);
  EXPECT_GE(waited, 500);
  EXPECT_LT(waited, 600);
  EXPECT_EQ(openTime(trackPath), 0);  // only once
}

TEST_F(ExclusivePlayerTest, DsdToPcmProbesRatesFromTheTopAndRemembersTheFirstThatOpens) {
  zaudio::SimEndpointConfig cfg = cfgUsed;
  cfg.exclusiveFormats = zaudio::SimFormatsAtRates({176400, 88200}, WaveFormat::Pcm(176400, 2, 16));
  ep->SetConfig(cfg);
  const std::u16string dsd = u"/music/a.dsf";
  decoders.AddTrack(dsd, DsdTrack(0.3));
  ASSERT_TRUE(player->Open(dsd));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load()) << player->LastError();
  const auto first = ep->InitializeCalls();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back().format.sampleRate, 176400u);
  EXPECT_EQ(e().RememberedDsdToPcmRate(e().EffectiveDeviceId()), 176400);
  // The next DSD track on the same device asks for the remembered rate first.
  ASSERT_TRUE(player->Open(dsd));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(WaitStopped());
  const auto second = ep->InitializeCalls();
  ASSERT_GT(second.size(), first.size());
  EXPECT_EQ(second[first.size()].format.sampleRate, 176400u);
}

}  // namespace

namespace {

TEST_F(PlayerTest, SwitchingCrossfadeOffMidTrackKeepsTheAudioInOrder) {
  decoders.HoldReadsAt(8192);
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  e().trackCrossfadeEnabled.store(false);  // the ring holds the first 8192 frames
  decoders.ReleaseReads();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load());
  const AudioOutputFormat f{kRate, 2, 8, kPcmFloat, 0};
  EXPECT_TRUE(Audible(*ep, 8) == ztest::FakeDecoderFactory::Pattern(f, 0, kRate));
}

}  // namespace

namespace {

TEST_F(ExclusivePlayerTest, BusyDeviceIsRetriedWithLongerWaitsThenReported) {
  ep->FailActivate(zaudio::Result::kDeviceInUse, 100000);
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().outputOpenFailed.load());
  std::string notice;
  EXPECT_TRUE(player->TakeNotice(notice));
  EXPECT_FALSE(notice.empty());
  // The retries of the PCM open are in the audio-path log with their waits.
  const std::string log = ztest::DopLog();
  for (int n = 1; n <= 4; ++n) {
    const std::string line = "OpenPcmPath exclusive retry " + std::to_string(n) +
                             "/4 hint=48000 wait=" + std::to_string(250 * n) + "ms";
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

}  // namespace

namespace {

TEST_F(PlayerTest, ResumeLiftsTheUserPauseEvenBeforeTheThreadSawThePause) {
  decoders.HoldReadsAt(4096);
  ASSERT_TRUE(player->Open(trackPath));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  player->Pause();
  EXPECT_TRUE(e().output.UserPause());
  player->Resume();
  // Native write recovery is allowed again.
  EXPECT_FALSE(e().output.UserPause());
  decoders.ReleaseReads();
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
  EXPECT_FALSE(e().output.UserPause());
}

// A stop issued at once after Play of a CD track (the CD decoder has no abort of its own) ends the
// thread at its first check instead of when the track has played.
TEST(PlayerCdTest, StopRightAfterPlayIsNeverLost) {
  ztest::ScopedImageDrives drives;  // virtual clock: every sleep advances it
  CdRom::DropTocCache();
  drives.Drives().Insert(u'D', ztest::MakeAudioCd({4500}));  // one minute
  zaudio::SimEndpointConfig cfg;
  cfg.mixFormat = WaveFormat::Extensible(44100, 2, 32, 32, true, 0x3);
  zaudio::SimEndpointEnumerator devices;
  devices.Add(zaudio::SimEndpoint::Create(cfg));
  zaudio::ScopedDeviceEnumerator scopedDevices(devices);
  Player player;
  player.Engine()->consoleQuiet.store(true);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(player.Open(u"cd-audio://D/Track 01")) << player.LastError();
    ASSERT_TRUE(player.Play());
    const int64_t t0 = drives.Clock().NowMs();
    player.Close();
    EXPECT_LE(drives.Clock().NowMs() - t0, 100) << "round " << i;
    EXPECT_FALSE(player.Engine()->finished.load());
    std::string notice;
    EXPECT_FALSE(player.TakeNotice(notice)) << notice;
  }
  CdRom::DropTocCache();
}

}  // namespace

namespace {

// A busy machine: a block of a high-rate file takes longer to decode than the device buffer
// plays (40 ms exclusive). The blocks before it were decoded ahead while the device had played
// nothing yet, so the device plays on through the slow block and never runs dry.
TEST_F(ExclusivePlayerTest, ABlockSlowerThanTheDeviceBufferIsNoGap) {
  struct Case {
    int32_t rate;
    int32_t blockFrames;  // a FLAC block of 85 ms
  };
  const Case cases[] = {{192000, 16384}, {96000, 8192}};
  zaudio::SimEndpointConfig cfg = cfgUsed;
  cfg.exclusiveFormats = zaudio::SimFormatsAtRates(
      {96000, 192000}, WaveFormat::Extensible(96000, 2, 24, 24, false, 0x3));
  ep->SetConfig(cfg);
  e().trackCrossfadeEnabled.store(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ep->ClearCapture();
    ztest::FakeTrack t;
    t.info.sampleRate = c.rate;
    t.info.channels = 2;
    t.info.bitsPerSample = 24;
    t.info.duration = 1.5;
    t.totalFrames = c.rate * 3 / 2;
    t.blockFrames = c.blockFrames;
    const std::string file = (dir / ("hi" + std::to_string(c.rate) + ".flac")).string();
    ztest::WriteFile(file, "x");
    const std::u16string path = Utf8ToWide(file);
    decoders.AddTrack(path, t);
    const uint32_t underrunsBefore = ep->Underruns();
    // Time stands still until the sixth block is slow to come.
    pump.LimitTo(clock.NowMs());
    decoders.HoldReadsAt(5 * c.blockFrames);
    ASSERT_TRUE(player->Open(path));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(decoders.WaitUntilReadHeld());
    pump.Stop();
    // 200 ms of the device's time pass while the block decodes, in steps the playback thread
    // follows (it is back on the clock after each).
    ASSERT_TRUE(clock.WaitForSleepers(1));
    for (int step = 0; step < 40; ++step) {
      clock.AdvanceMs(5);
      clock.WaitForDueSleepers(1000);
      clock.WaitForSleepers(1, 1000);
    }
    EXPECT_EQ(ep->Underruns(), underrunsBefore);
    decoders.ReleaseReads();
    pump.LimitTo(-1);
    pump.Start();
    ASSERT_TRUE(WaitStopped());
    ASSERT_TRUE(e().finished.load()) << player->LastError();
    const AudioOutputFormat f{c.rate, 2, 6, kPcmS24, 0};
    EXPECT_TRUE(Audible(*ep, 6) == ztest::FakeDecoderFactory::Samples(t, f, 0, t.totalFrames));
  }
}

}  // namespace

}  // namespace player_test
