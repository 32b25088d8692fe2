/*
 * Checks how AudioOut picks a backend, carries settings over to it and recovers from failed
 * writes, with no real sound device. The fixture's factory answers the native DSD kind with a
 * scripted output and other kinds with the WASAPI output over one simulated endpoint. Tests set
 * failures in the shared script, call Write, then read back the recorded opens and writes, holding
 * the script's mutex for both. Delays are measured on a virtual clock, so they can be compared
 * exactly.
 */
#include "engine/AudioOut.h"

#include <gtest/gtest.h>

#include "engine/EngineTestSupport.h"
#include "output/WasapiAudioOutput.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/FailureWords.h"

namespace {

class AudioOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("zh-CN");  // before any thread turns a failure into words
    devices.Add(zaudio::SimEndpoint::Create());
    AudioOut::SetFactory([this](int32_t kind) -> std::unique_ptr<IAudioOutput> {
      if (kind == AudioOut::kDsdNative) return std::make_unique<ztest::ScriptedOutput>(script);
      return std::make_unique<WasapiAudioOutput>();
    });
  }
  // The factory lambda captures this fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { AudioOut::SetFactory({}); }

  // Each scoped override is declared after the object it refers to, so it is destroyed first.
  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock{clock};
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator scopedDevices{devices};
  ztest::ScriptedOutput::Script script;
};

TEST_F(AudioOutTest, AsioAndUnknownKindsAreRefusedWithoutChange) {
  AudioOut out(AudioOut::kWasapi);
  ASSERT_TRUE(out.EnsureBackend());
  IAudioOutput* before = out.Output();
  EXPECT_FALSE(out.SetBackend(AudioOut::kAsio));
  EXPECT_EQ(ztest::ZhCnText(out.LastError()), "本构建未启用音频后端: ASIO");
  EXPECT_FALSE(out.SetBackend(7));
  EXPECT_EQ(ztest::ZhCnText(out.LastError()), "本构建未启用音频后端: Unknown");
  EXPECT_EQ(out.KindValue(), AudioOut::kWasapi);
  // The same pointer shows that a refused kind leaves the existing output object in place, not a
  // fresh one of the old kind.
  EXPECT_EQ(out.Output(), before);
}

TEST_F(AudioOutTest, SettingsMadeBeforeTheBackendReachIt) {
  AudioOut out(AudioOut::kWasapi);
  out.SetExclusiveWish(true);
  EXPECT_TRUE(out.IsExclusive());
  out.SetDeviceId(u"{sim}.0");
  ASSERT_NE(out.Wasapi(), nullptr);
  EXPECT_EQ(out.Wasapi()->DeviceId(), u"{sim}.0");
  EXPECT_TRUE(out.IsExclusive());
  AudioOut native(AudioOut::kDsdNative);
  native.SetExclusiveWish(true);
  EXPECT_FALSE(native.IsExclusive());
}

TEST_F(AudioOutTest, NativeRecoveryMakesTwoAttemptsAfter120And250Ms) {
  clock.SetAutoAdvance(true);
  AudioOut out(AudioOut::kDsdNative);
  out.SetDsdPassthrough(true, 2822400, 2, true);
  ASSERT_TRUE(out.Open());
  EXPECT_EQ(out.RecoveryBudget(), 2);
  {
    std::lock_guard<std::mutex> g(script.mutex);
    // More failures than the recovery can use up, so every attempt fails: write, reopen at t0 +
    // 120 ms, write, reopen at t0 + 370 ms, write. That makes three opens, counting the first, and
    // three writes.
    script.writeFailures = 100;
    script.writeError = "write failed";
  }
  const uint8_t data[8] = {};
  const int64_t t0 = clock.NowMs();
  EXPECT_FALSE(out.Write(data, sizeof data));
  {
    std::lock_guard<std::mutex> g(script.mutex);
    ASSERT_EQ(script.openTimesMs.size(), 3u);
    EXPECT_EQ(script.openTimesMs[1] - t0, 120);
    EXPECT_EQ(script.openTimesMs[2] - script.openTimesMs[1], 250);
    EXPECT_EQ(script.writes, 3);
  }
  // The budget is spent: the next failure gets no recovery.
  EXPECT_FALSE(out.Write(data, sizeof data));
  std::lock_guard<std::mutex> g(script.mutex);
  EXPECT_EQ(script.openTimesMs.size(), 3u);
  EXPECT_EQ(script.writes, 4);
}

TEST_F(AudioOutTest, NativeRecoverySucceedsAndStopsOnUserPause) {
  clock.SetAutoAdvance(true);
  AudioOut out(AudioOut::kDsdNative);
  out.SetDsdPassthrough(true, 2822400, 2, true);
  ASSERT_TRUE(out.Open());
  {
    std::lock_guard<std::mutex> g(script.mutex);
    script.writeFailures = 1;
  }
  const uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_TRUE(out.Write(data, sizeof data));
  // A successful recovery still costs one of the two attempts.
  EXPECT_EQ(out.RecoveryBudget(), 1);
  {
    std::lock_guard<std::mutex> g(script.mutex);
    script.writeFailures = 1;
  }
  // One attempt is left in the budget, so it is the pause that prevents a second recovery.
  out.SetUserPause(true);
  EXPECT_FALSE(out.Write(data, sizeof data));
  std::lock_guard<std::mutex> g(script.mutex);
  EXPECT_EQ(script.openTimesMs.size(), 2u);  // the first open and one recovery
}

TEST_F(AudioOutTest, WriteWithoutOpenOutputFails) {
  AudioOut out(AudioOut::kWasapi);
  const uint8_t data[4] = {};
  EXPECT_FALSE(out.Write(data, sizeof data));
  EXPECT_EQ(ztest::ZhCnText(out.LastError()), "音频输出尚未打开");
}

}  // namespace
