#pragma once
// Test rig for the native DSD output: a virtual clock and simulated endpoints (SimAudioHarness),
// simulated native DSD devices (SimKs) and vendor drivers (SimAsioRegistry), all installed for the
// rig's lifetime, plus a USB DAC endpoint with its device tree and helpers for dop-diag.log.

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/DopDiagLog.h"
#include "lib/text/Utf.h"
#include "output/VendorIasioHost.h"
#include "platform/audio/AsioDriver.h"
#include "platform/audio/NativeDsdDevice.h"
#include "platform/audio/sim/SimAsioDriver.h"
#include "platform/audio/sim/SimKs.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"

namespace ztest {

inline constexpr char16_t kDsdDacEndpointId[] = u"{dsd}.dac";
inline constexpr char16_t kDsdDacName[] = u"Sim DSD DAC";
inline constexpr char16_t kDsdDacInstance[] = u"USB\\VID_20B1&PID_0008\\5&1A2B";
inline constexpr char16_t kDsdDacHardwareId[] = u"USB\\VID_20B1&PID_0008";
// The DAC's filter: matches the device, wave, DSD.
inline constexpr char16_t kDsdDacFilterPath[] =
    u"\\\\?\\USB#VID_20B1&PID_0008#5&1A2B#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\WAVE_DSD";

class DsdRig {
 public:
  DsdRig() {
    zaudio::NativeDsdSystem::SetInstance(&ks_);
    zaudio::AsioDriverRegistry::SetInstance(&asio_);
    VendorIasioHost::SetSwitchSettleMs(0);
  }
  ~DsdRig() {
    zaudio::NativeDsdSystem::SetInstance(nullptr);
    zaudio::AsioDriverRegistry::SetInstance(nullptr);
    VendorIasioHost::SetSwitchSettleMs(1000);
  }
  DsdRig(const DsdRig&) = delete;
  DsdRig& operator=(const DsdRig&) = delete;

  SimAudioHarness& Audio() { return audio_; }
  zsys::VirtualClock& Clock() { return audio_.Clock(); }
  zaudio::SimKs& Ks() { return ks_; }
  zaudio::SimAsioRegistry& Asio() { return asio_; }

  // A USB DAC endpoint whose device tree names the driver service.
  std::shared_ptr<zaudio::SimEndpoint> AddUsbDac(const std::u16string& service = u"tusbaudio",
                                                 float endpointScalar = 1.0f,
                                                 bool endpointMute = false) {
    zaudio::SimEndpointConfig c;
    c.id = kDsdDacEndpointId;
    c.name = kDsdDacName;
    c.identityPaths = {kDsdDacInstance};
    c.endpointScalar = endpointScalar;
    c.endpointMute = endpointMute;
    auto endpoint = audio_.AddEndpoint(c);
    zaudio::DevNode node;
    node.instanceId = kDsdDacInstance;
    node.hardwareIds = {kDsdDacHardwareId};
    node.service = service;
    node.description = u"Sim USB Audio";
    audio_.Enumerator().AddDevNodeChain(kDsdDacInstance, {node});
    return endpoint;
  }

  // The DAC's filter with one render sink pin.
  void AddDacFilter(zaudio::SimKsPinSpec pin) {
    zaudio::SimKsFilterSpec f;
    f.path = kDsdDacFilterPath;
    f.instanceId = kDsdDacInstance;
    f.classes = {zaudio::KsInterfaceClass::kAudio, zaudio::KsInterfaceClass::kRender};
    f.pins = {std::move(pin)};
    ks_.AddFilter(std::move(f));
  }

  // A vendor driver for the DAC ("Sim DSD DAC" by name, tusbaudio DLL).
  void AddVendorDriver(zaudio::SimAsioDriver* sim) {
    zaudio::AsioDriverEntry e;
    e.name = u"Sim DSD DAC ASIO";
    e.clsid = zaudio::KsGuid{0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    e.dllPath = u"C:/Drivers/simtusbaudioasio_x64.dll";
    asio_.Add(e, sim);
  }

 private:
  SimAudioHarness audio_;
  zaudio::SimKs ks_;
  zaudio::SimAsioRegistry asio_;
};

// A DSD range of the vendor kind (its own subtype) with a frequency window.
inline zaudio::KsDataRangeSpec DsdRange(uint32_t minHz, uint32_t maxHz) {
  zaudio::KsDataRangeSpec r;
  r.subFormat = zaudio::kKsSubtypeAlsaDsd;
  r.minBits = r.maxBits = 1;
  r.minFrequency = minHz;
  r.maxFrequency = maxHz;
  return r;
}

inline zaudio::KsDataRangeSpec PcmRange(uint32_t maxHz, uint32_t maxBits = 32) {
  zaudio::KsDataRangeSpec r;
  r.maxBits = maxBits;
  r.maxFrequency = maxHz;
  return r;
}

inline std::string DopDiagText() {
  DopDiagLog::Instance().Drain();  // lines a playback thread deferred
  return ReadFile(std::filesystem::path(WideToUtf8(GetLogsDir())) / "dop-diag.log");
}

inline bool DopDiagHas(const std::string& line) {
  return DopDiagText().find(line) != std::string::npos;
}

}  // namespace ztest
