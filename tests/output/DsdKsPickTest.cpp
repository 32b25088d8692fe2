// Filter choice and pin creation on simulated devices: candidate order, skipping other USB
// devices, DSD on a non-sink pin, access refusals, and the looped/standard pin interfaces.

#include <gtest/gtest.h>

#include "output/DSDNativeOutput.h"
#include "output/DSDNativeOutputImpl.h"
#include "output/KsFilterDiscovery.h"
#include "output/KsPinStream.h"
#include "support/DsdFixtures.h"
#include "support/FailureWords.h"

namespace {

using zaudio::KsInterfaceClass;
using zaudio::SimKsFilterSpec;
using zaudio::SimKsPinSpec;

// Runs the filter pick and the pin creation against simulated filters, and reads back from the
// simulation which paths were opened and which formats were tried. SinkPin and Filter describe the
// devices, DacHw the hardware that the paths are matched against. The pick tests call
// PickFilterPath on the output's inner state without opening the output; the pin test opens a
// filter itself and calls TryOpenNativeKsPin. Every test or case has its own DsdRig, so the
// recorded calls belong to it alone.
UsbAudioHardwareInfo DacHw() {
  UsbAudioHardwareInfo hw;
  hw.hardwareId = ztest::kDsdDacHardwareId;
  hw.instanceId = ztest::kDsdDacInstance;
  hw.service = u"tusbaudio";
  return hw;
}

// Flow and communication keep the defaults of SimKsPinSpec, which make a render sink; tests that
// need another kind of pin override them afterwards.
SimKsPinSpec SinkPin(bool dsd) {
  SimKsPinSpec p;
  p.dataRanges =
      zaudio::BuildKsDataRanges({dsd ? ztest::DsdRange(44100, 2822400) : ztest::PcmRange(384000)});
  return p;
}

// A non-zero openError makes opening this filter fail with that Win32 code.
SimKsFilterSpec Filter(std::u16string path, std::vector<SimKsPinSpec> pins,
                       uint32_t openError = 0) {
  SimKsFilterSpec f;
  f.path = std::move(path);
  f.classes = {KsInterfaceClass::kAudio};
  f.pins = std::move(pins);
  f.openError = openError;
  return f;
}

constexpr char16_t kTopo[] = u"\\\\?\\USB#VID_20B1&PID_0008#5&1A2B#{x}\\TOPO";
constexpr char16_t kWave[] = u"\\\\?\\USB#VID_20B1&PID_0008#5&1A2B#{x}\\WAVE";
constexpr char16_t kWaveDsd[] = u"\\\\?\\USB#VID_20B1&PID_0008#5&1A2B#{x}\\WAVE_DSD2";
// Both paths name another VID/PID. The one that begins with USB# is passed over unopened, while
// the SWD# one is still opened, after the DAC's own filters.
constexpr char16_t kOtherUsb[] = u"\\\\?\\USB#VID_262A&PID_9302#1#{x}\\WAVE";
constexpr char16_t kOtherSwd[] = u"\\\\?\\SWD#MMDEVAPI#USB#VID_262A&PID_9302#{x}";

TEST(DsdKsPick, PrefersTheDsdFilterAndSkipsOtherUsbDevices) {
  ztest::DsdRig rig;
  SimKsPinSpec bridge;
  bridge.dataFlow = zaudio::kKsDataFlowOut;
  bridge.communication = zaudio::kKsCommNone;
  SimKsPinSpec dsdBridge = SinkPin(true);
  dsdBridge.dataFlow = zaudio::kKsDataFlowOut;
  rig.Ks().AddFilter(Filter(kTopo, {bridge}));
  rig.Ks().AddFilter(Filter(kWave, {SinkPin(false)}));
  // The DSD range sits on a non-sink pin: the filter still counts as DSD-capable.
  rig.Ks().AddFilter(Filter(kWaveDsd, {SinkPin(false), dsdBridge}));
  // Its DSD sink would qualify by range, so only the path rule keeps the sound from going to the
  // wrong device.
  rig.Ks().AddFilter(Filter(kOtherUsb, {SinkPin(true)}));
  rig.Ks().AddFilter(Filter(kOtherSwd, {SinkPin(true)}));
  // Listed twice (topology and audio class): tried once.
  rig.Ks().SetTopologyPaths(ztest::kDsdDacEndpointId, {kWaveDsd});

  DSDNativeOutput out;
  DSDNativeOutput::Impl& s = out.State();
  s.endpointId = ztest::kDsdDacEndpointId;
  s.lastError = "earlier";
  ASSERT_TRUE(PickFilterPath(s, DacHw()));
  EXPECT_EQ(s.filterPath, kWaveDsd);
  EXPECT_EQ(s.lastError, "earlier") << "the pick leaves the caller's error text";
  EXPECT_FALSE(s.filter);
  // The pick does not stop at the first DSD filter: it opens all candidates in score order, the
  // DSD name first and the DAC's topo path after its wave path. Any change to the scores shows up
  // here.
  const std::vector<std::u16string> opened = {kWaveDsd, kWave, kTopo, kOtherSwd};
  EXPECT_EQ(rig.Ks().OpenedPaths(), opened);
}

TEST(DsdKsPick, FailuresKeepTheFirstAccessRefusal) {
  struct Case {
    const char* name;
    uint32_t firstError, secondError;
    const char* text;
    bool denied;
    int32_t code;
  };
  // An access refusal (Win32 5) outranks other errors even when it comes second, because it is
  // what the user can act on. The code is 2 when an open failed and 0 when the filters opened but
  // had no usable pin.
  const Case cases[] = {
      {"all denied", 5, 5, "KS CreateFile ACCESS_DENIED（MSIX 沙盒或权限不足）: Win32 5", true, 2},
      {"busy then denied", 32, 5, "KS CreateFile ACCESS_DENIED（MSIX 沙盒或权限不足）: Win32 5",
       true, 2},
      {"busy", 32, 32, "未找到匹配的 KS 音频过滤器（usbaudio2 WaveRT 针脚）", false, 2},
      {"no sink anywhere", 0, 0, "未找到匹配的 KS 音频过滤器（usbaudio2 WaveRT 针脚）", false, 0},
  };
  for (const Case& c : cases) {
    ztest::DsdRig rig;
    SimKsPinSpec source = SinkPin(true);
    // The pin has a DSD range but is a source, so it cannot take audio for playback.
    source.communication = zaudio::kKsCommSource;
    rig.Ks().AddFilter(Filter(kWaveDsd, {source}, c.firstError));
    rig.Ks().AddFilter(Filter(kWave, {source}, c.secondError));
    DSDNativeOutput out;
    DSDNativeOutput::Impl& s = out.State();
    EXPECT_FALSE(PickFilterPath(s, DacHw())) << c.name;
    EXPECT_EQ(ztest::ZhCnText(s.lastError), c.text) << c.name;
    EXPECT_EQ(s.accessDenied, c.denied) << c.name;
    EXPECT_EQ(s.lastErrorCode, c.code) << c.name;
  }
}

TEST(DsdKsPins, CreationFallsBackToStandardStreaming) {
  struct Case {
    const char* name;
    std::vector<zaudio::SimKsAccept> accept;
    size_t attempts;
    bool ok;
  };
  // Each rate is tried looped and then standard, first at 352800 and then at 2822400. A pin that
  // takes only standard streaming at the bit rate is therefore reached on the fourth attempt,
  // which is also where a pin that takes nothing gives up.
  const Case cases[] = {
      {"looped", {{.interfaceId = zaudio::kKsInterfaceLoopedStreaming}}, 1, true},
      {"standard only", {{.interfaceId = zaudio::kKsInterfaceStreaming}}, 2, true},
      {"bit rate only", {{.rate = 2822400, .interfaceId = zaudio::kKsInterfaceStreaming}}, 4, true},
      {"nothing", {{.rate = 1}}, 4, false},
  };
  for (const Case& c : cases) {
    ztest::DsdRig rig;
    SimKsPinSpec pin = SinkPin(true);
    pin.accept = c.accept;
    rig.Ks().AddFilter(Filter(kWaveDsd, {pin}));
    uint32_t error = 0;
    auto filter = rig.Ks().OpenFilter(kWaveDsd, error);
    ASSERT_TRUE(filter);
    std::unique_ptr<zaudio::NativeDsdPin> created;
    AudioOutputFormat format;
    std::string text;
    EXPECT_EQ(TryOpenNativeKsPin(filter.get(), 0, 2822400, 2, created, &format, &text), c.ok)
        << c.name;
    const auto attempts = rig.Ks().CreateAttempts();
    EXPECT_EQ(attempts.size(), c.attempts) << c.name;
    if (c.ok) {
      EXPECT_TRUE(created) << c.name;
      EXPECT_EQ(format.frameBytes, 2) << c.name;
      EXPECT_EQ(format.sampleFormat, kPcmUnknown) << c.name;
    } else {
      EXPECT_EQ(ztest::ZhCnText(text), "KsCreatePin 失败 status=Win32 50 gle=Win32 50") << c.name;
    }
    // The layout stays the same over all attempts: one byte per channel with one valid bit, so two
    // channels make a block of 2. Only rate and interface change.
    for (const auto& a : attempts) {
      EXPECT_EQ(a.containerBits, 8);
      EXPECT_EQ(a.validBits, 1);
      EXPECT_EQ(a.blockAlign, 2);
      EXPECT_EQ(a.channelMask, 3u);
      EXPECT_EQ(a.subFormat, zaudio::kKsSubtypeAlsaDsd);
    }
  }
}

}  // namespace
