// The console front end's playback on a simulated device with scripted decoders.
#include "app/ConsolePlayback.h"

#include <gtest/gtest.h>

#include "engine/AudioDecoderHost.h"
#include "engine/AudioOut.h"
#include "engine/EngineTestSupport.h"
#include "engine/PlayerImpl.h"
#include "lib/text/Utf.h"
#include "support/FakeDecoder.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"

namespace {

using zaudio::WaveFormat;

constexpr int32_t kDsd64 = 2822400;

// Runs a real Player on a simulated endpoint and clock. The member order matters: pump is built
// from audio's clock, so audio comes first.
class ConsolePlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zaudio::SimEndpointConfig cfg;
    cfg.id = u"{sim}.dac";
    cfg.mixFormat = WaveFormat::Extensible(48000, 2, 32, 32, true, 0x3);
    // Exclusive mode offers just these two rates, which makes 384000 the highest a DSD track can
    // be converted to.
    cfg.exclusiveFormats =
        zaudio::SimFormatsAtRates({48000, 384000}, WaveFormat::Pcm(48000, 2, 16));
    ep = audio.AddEndpoint(cfg);
    AudioDecoderHost::SetFactory([this](int32_t) { return decoders.Create(); });
    pump.Start();
  }
  void TearDown() override {
    pump.Stop();
    // The factories are static and the decoder one captures this fixture; left set, it would point
    // at a destroyed object in the next test.
    AudioDecoderHost::SetFactory({});
    AudioOut::SetFactory({});
  }
  // A track file the scripted decoders know by its absolute path.
  std::string AddTrack(const char* name, ztest::FakeTrack t) {
    const std::string path = (dir / name).string();
    // The content is a placeholder: the samples come from the script registered for this path.
    ztest::WriteFile(path, "x");
    decoders.AddTrack(Utf8ToWide(path), std::move(t));
    return path;
  }

  ztest::SimAudioHarness audio;
  ztest::ClockPump pump{audio.Clock(), 5};
  std::shared_ptr<zaudio::SimEndpoint> ep;
  ztest::FakeDecoderFactory decoders;
  ztest::TempDir dir;
};

TEST_F(ConsolePlaybackTest, ExclusiveOptionReachesTheFirstDsdTrack) {
  ztest::FakeTrack dsd;
  dsd.info.sampleRate = kDsd64;
  dsd.info.channels = 2;
  dsd.info.duration = 0.2;
  dsd.info.isDsd = true;
  dsd.info.dsdBitRate = kDsd64;
  // 0.2 s at 2822400 is 564480 frames, a little under nine blocks of 65536.
  dsd.totalFrames = static_cast<int64_t>(0.2 * kDsd64);
  dsd.blockFrames = 65536;
  const std::string file = AddTrack("a.dsf", dsd);
  Player player;
  player.Engine()->consoleQuiet.store(true);
  // Applied before the file is played, since the first open must already be exclusive.
  ApplyConsoleOutputOptions(player,
                            {.exclusive = true, .deviceGiven = true, .device = "{sim}.dac"});
  EXPECT_TRUE(player.Engine()->output.IsExclusive());
  ASSERT_TRUE(PlayConsoleFile(player, file, nullptr)) << player.LastError();
  // The first DSD track already converts at the highest rate the device opens exclusively.
  const auto calls = ep->InitializeCalls();
  ASSERT_FALSE(calls.empty());
  // The first call shows that no shared open came before; the last one carries the final format.
  EXPECT_EQ(calls.front().mode, zaudio::ShareMode::kExclusive);
  EXPECT_EQ(calls.back().format.sampleRate, 384000u);
}

TEST_F(ConsolePlaybackTest, EveryFailureAndNoticeNamesTheFile) {
  ztest::FakeTrack bad;
  bad.openError = "不支持的格式";
  ztest::FakeTrack readFails;
  readFails.info.sampleRate = 48000;
  readFails.info.channels = 2;
  readFails.info.duration = 1.0;
  readFails.totalFrames = 48000;
  // The open succeeds and reading fails 4096 frames into 48000, so this case covers an error
  // during playback, the other one at the open.
  readFails.failReadAtFrame = 4096;
  readFails.readError = "坏帧";
  struct Case {
    std::string file;
    const char* text;
  };
  const Case cases[] = {
      {AddTrack("bad.flac", bad), "不支持的格式"},
      {AddTrack("broken.flac", readFails), "坏帧"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new player for each case, so no error is carried over from the one before.
    Player player;
    player.Engine()->consoleQuiet.store(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PlayConsoleFile(player, c.file, nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    // Compares the whole output: a second message or a missing file name fails the test.
    EXPECT_EQ(err, "zelvo: " + c.file + ": " + c.text + "\n");
  }
}

}  // namespace
