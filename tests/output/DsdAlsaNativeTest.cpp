// The native DSD output over the real ALSA backends: on a machine without a DSD DAC no pin offers
// a DSD range and Open fails with one of the output's texts, without crashing.

#include <gtest/gtest.h>

#include "output/DSDNativeOutput.h"
#include "output/DSDNativeOutputImpl.h"
#include "output/KsFilterDiscovery.h"
#include "platform/audio/NativeDsdDevice.h"
#include "support/FailureWords.h"

namespace {

TEST(DsdAlsaNative, MachineWithoutADsdDacFailsCleanly) {
  zaudio::NativeDsdSystem& ks = zaudio::NativeDsdSystem::Instance();
  // No pin of any card offers a DSD range (CI machines have no DSD DAC).
  DSDNativeOutput probe;
  size_t dsdPins = 0;
  for (const auto& e : ks.EnumerateInterfaces(zaudio::KsInterfaceClass::kAudio)) {
    uint32_t error = 0;
    probe.State().filter = ks.OpenFilter(e.path, error);
    if (!probe.State().filter) continue;
    uint32_t count = 0;
    probe.State().filter->PinCount(count, error);
    for (uint32_t pin = 0; pin < count; ++pin) dsdPins += PinHasDsdRange(probe.State(), pin);
    probe.State().filter.reset();
  }
  if (dsdPins > 0) GTEST_SKIP() << "this machine has a DSD-capable device";

  DSDNativeOutput out;
  out.SetDsdPassthrough(2822400, 2, true);
  EXPECT_FALSE(out.Open());
  EXPECT_FALSE(out.IsOpen());
  const std::string e = ztest::ZhCnText(out.LastError());
  EXPECT_TRUE(e == "所选设备无 DSD Native 驱动入口" || e == "设备不支持该 DSD 倍率 Native" ||
              e == "no matching vendor ASIO DLL for this WASAPI device" ||
              e == "未找到匹配的 KS 音频过滤器（usbaudio2 WaveRT 针脚）")
      << e;
  const uint8_t bytes[4] = {};
  EXPECT_FALSE(out.Write(bytes, 4));
  out.Close();
}

}  // namespace
