// The console front end's playback on a simulated device with scripted decoders.
#include "app/console/ConsolePlayback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "app/console/ConsoleEngineFixture.h"
#include "engine/PlayerImpl.h"
#include "engine/SettleTimes.h"
#include "foundation/Localization.h"

namespace {

namespace fs = std::filesystem;
using zaudio::WaveFormat;

constexpr int32_t kDsd64 = 2822400;

class ConsolePlaybackTest : public ztest::ConsoleEngineFixture {
 protected:
  void SetUp() override {
    SetUiLanguage("zh-CN");  // the failure texts compared below
    ConsoleEngineFixture::SetUp();
  }
};

TEST_F(ConsolePlaybackTest, ExclusiveOptionReachesTheFirstDsdTrack) {
  ztest::FakeTrack dsd;
  dsd.info.sampleRate = kDsd64;
  dsd.info.channels = 2;
  dsd.info.duration = 0.2;
  dsd.info.isDsd = true;
  dsd.info.dsdBitRate = kDsd64;
  dsd.totalFrames = static_cast<int64_t>(0.2 * kDsd64);
  dsd.blockFrames = 65536;
  const std::string file = AddTrack("a.dsf", dsd);
  Player player;
  player.Engine()->consoleQuiet.store(true);
  ApplyConsoleOutputOptions(player,
                            {.exclusive = true,
                             .deviceGiven = true,
                             .device = "{sim}.dac",
                             .dsdModeGiven = true,
                             .dsdMode = 0},
                            AppSettings{});
  EXPECT_TRUE(player.Engine()->output.IsExclusive());
  ASSERT_TRUE(PlayConsoleFile(player, file, nullptr)) << player.LastError();
  // The first DSD track already converts at the highest rate the device opens exclusively.
  const auto calls = ep->InitializeCalls();
  ASSERT_FALSE(calls.empty());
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
    Player player;
    player.Engine()->consoleQuiet.store(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PlayConsoleFile(player, c.file, nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "zelvo: " + c.file + ": " + c.text + "\n");
  }
}

// A stop asked for before the start opens nothing; one asked for while the file opens starts
// nothing: the start takes it between its steps, without a word on the error stream.
TEST_F(ConsolePlaybackTest, AStopDuringTheStartIsTakenBetweenItsSteps) {
  ztest::FakeTrack t;
  t.info.sampleRate = 48000;
  t.info.channels = 2;
  t.info.duration = 1.0;
  t.totalFrames = 48000;
  const std::string file = AddTrack("t.flac", t);
  volatile std::sig_atomic_t stop = 1;
  {
    Player player;
    player.Engine()->consoleQuiet.store(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PlayConsoleFile(player, file, &stop));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(decoders.OpenCount(), 0);
  }
  stop = 0;
  Player player;
  player.Engine()->consoleQuiet.store(true);
  decoders.HoldOpens(Utf8ToWide(file));
  std::thread stopper([&] {
    if (decoders.WaitUntilOpenHeld()) stop = 1;
    decoders.ReleaseOpens();
  });
  testing::internal::CaptureStderr();
  EXPECT_FALSE(PlayConsoleFile(player, file, &stop));
  stopper.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(stop, 1);
  EXPECT_FALSE(player.Engine()->running.load());
}

// The hook before the start runs once the file is open and before the engine plays; a file that
// does not open never reaches it.
TEST_F(ConsolePlaybackTest, BeforePlayRunsBetweenTheOpenAndThePlay) {
  ztest::FakeTrack t;
  t.info.sampleRate = 48000;
  t.info.channels = 2;
  t.info.duration = 0.2;
  t.totalFrames = 9600;
  ztest::FakeTrack bad;
  bad.openError = "x";
  const std::string good = AddTrack("good.flac", t);
  const std::string broken = AddTrack("broken.flac", bad);
  struct Case {
    std::string file;
    int calls;
  };
  for (const Case& c : {Case{good, 1}, Case{broken, 0}}) {
    SCOPED_TRACE(c.file);
    Player player;
    player.Engine()->consoleQuiet.store(true);
    int calls = 0;
    ConsolePlayOptions options;
    options.beforePlay = [&] {
      ++calls;
      EXPECT_TRUE(player.Engine()->open.load());
      EXPECT_FALSE(player.Engine()->running.load());
    };
    testing::internal::CaptureStderr();
    PlayConsoleFile(player, c.file, nullptr, options);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, c.calls);
  }
}

// The DSD settings of the settings file reach the engine, the options win over them, and the rates
// the engine learned go back into the file (which is not written when nothing new was learned).
TEST_F(ConsolePlaybackTest, DsdSettingsReachTheEngineAndLearnedRatesAreSaved) {
  const int32_t settleBefore = DsdToPcmSettleTime.load();
  const int32_t nativeSettleBefore = DsdNativeSettleTime.load();
  AppSettings settings;
  settings.dsdBitPerfectMode = 2;  // older files: native
  settings.dsdPcmAutoDeviceRates = {{u"{sim}.dac", 352800}};
  settings.dsdToPcmSwitchSettleMs = 1249;
  settings.dsdNativeSwitchSettleMs = 600;
  struct Case {
    const char* name;
    ConsoleOutputOptions options;
    int32_t mode;
    int32_t kind;
    int32_t rate;
  };
  ConsoleOutputOptions dopAt96k;
  dopAt96k.dsdModeGiven = true;
  dopAt96k.dsdMode = 1;
  dopAt96k.dsdRateGiven = true;
  dopAt96k.dsdRate = 96000;
  const Case cases[] = {
      {"from the file", {}, 3, AudioOut::kDsdNative, 0},
      {"--dsd dop --dsd-rate 96000", dopAt96k, 1, AudioOut::kWasapi, 96000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player player;
    ApplyConsoleOutputOptions(player, c.options, settings);
    Player::Impl& e = *player.Engine();
    EXPECT_EQ(e.dsdMode.load(), c.mode);
    EXPECT_EQ(e.output.KindValue(), c.kind);
    EXPECT_EQ(e.dsdToPcmRate.load(), c.rate);
    EXPECT_EQ(player.DsdToPcmDeviceRates(), settings.dsdPcmAutoDeviceRates);
    EXPECT_EQ(DsdToPcmSettleTime.load(), 1200);
    EXPECT_EQ(DsdNativeSettleTime.load(), 500);
  }
  DsdToPcmSettleTime.store(settleBefore);
  DsdNativeSettleTime.store(nativeSettleBefore);

  Player player;
  ApplyConsoleOutputOptions(player, {}, settings);
  player.SetDsdToPcmDeviceRates({{u"{sim}.dac", 176400}, {u"hw:1", 88200}});
  SettingsStore store(Utf8ToWide((dir / "settings.json").string()));
  ASSERT_TRUE(SaveLearnedDsdRates(player, store, settings)) << store.LastError();
  AppSettings reread;
  store.Load(reread);
  auto sorted = [](std::vector<DsdPcmDeviceRate> v) {
    std::sort(v.begin(), v.end(),
              [](const auto& a, const auto& b) { return a.deviceId < b.deviceId; });
    return v;
  };
  const std::vector<DsdPcmDeviceRate> expected = {{u"hw:1", 88200}, {u"{sim}.dac", 176400}};
  EXPECT_EQ(sorted(reread.dsdPcmAutoDeviceRates), sorted(expected));
  EXPECT_EQ(reread.dsdBitPerfectMode, 3);

  // A run that learned nothing new (the same rates, in another order) leaves the file unwritten.
  fs::remove(dir / "settings.json");
  Player again;
  ApplyConsoleOutputOptions(again, {}, reread);
  again.SetDsdToPcmDeviceRates({{u"hw:1", 88200}, {u"{sim}.dac", 176400}});
  EXPECT_TRUE(SaveLearnedDsdRates(again, store, reread)) << store.LastError();
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

// A native DSD choice on a device without native DSD falls back to DoP; the console says why.
TEST_F(ConsolePlaybackTest, AFallbackOfTheOutputPathIsReported) {
  ztest::FakeTrack dsd;
  dsd.info.sampleRate = kDsd64;
  dsd.info.channels = 2;
  dsd.info.duration = 0.1;
  dsd.info.isDsd = true;
  dsd.info.dsdBitRate = kDsd64;
  dsd.rawDsd = true;
  dsd.totalFrames = static_cast<int64_t>(0.1 * kDsd64);
  const std::string file = AddTrack("a.dsf", dsd);
  zaudio::SimEndpointConfig cfg;
  cfg.id = u"{sim}.dop";
  cfg.exclusiveFormats = {WaveFormat::Extensible(176400, 2, 32, 24, false, 0x3)};
  audio.AddEndpoint(cfg);
  Player player;
  player.Engine()->consoleQuiet.store(true);
  ConsoleOutputOptions nativeOnDop;
  nativeOnDop.deviceGiven = true;
  nativeOnDop.device = "{sim}.dop";
  nativeOnDop.dsdModeGiven = true;
  nativeOnDop.dsdMode = 3;
  ApplyConsoleOutputOptions(player, nativeOnDop, AppSettings{});
  testing::internal::CaptureStderr();
  EXPECT_TRUE(PlayConsoleFile(player, file, nullptr));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("zelvo: " + file + ": Start KS Native FAIL -> WASAPI DoP: ", 0), 0u) << err;
  EXPECT_EQ(player.Engine()->dsdMode.load(), 1);
}

}  // namespace
