#pragma once
// The vendor ASIO driver model: an in-process driver object with the published IASIO operations
// and records, found through a driver list. Drivers of this kind exist only on Windows: on Linux
// the list is always empty (AsioDriverRegistry::Instance() returns no entry), and the road runs
// only on sim/SimAsioDriver.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/NativeDsdDevice.h"

namespace zaudio {

using AsioError = int32_t;
inline constexpr AsioError kAseOk = 0;
inline constexpr AsioError kAseSuccess = 0x3F4847A0;
inline constexpr AsioError kAseNotPresent = -1000;
inline constexpr AsioError kAseHwMalfunction = -999;
inline constexpr AsioError kAseInvalidParameter = -998;
inline constexpr AsioError kAseInvalidMode = -997;
inline constexpr AsioError kAseNoClock = -995;

// future() selectors and the I/O format record.
inline constexpr int32_t kAsioSetIoFormat = 0x23111961;
inline constexpr int32_t kAsioGetIoFormat = 0x23111983;
inline constexpr int32_t kAsioCanDoIoFormat = 0x23112004;
inline constexpr int32_t kAsioPcmFormat = 0;
inline constexpr int32_t kAsioDsdFormat = 1;
inline constexpr size_t kAsioIoFormatBytes = 512;

struct AsioIoFormat {
  int32_t formatType = 0;
  char reserved[kAsioIoFormatBytes - sizeof(int32_t)] = {};
};

// Channel sample types of the DSD I/O format.
inline constexpr int32_t kAsioStDsdInt8Lsb1 = 32;
inline constexpr int32_t kAsioStDsdInt8Msb1 = 33;
inline constexpr int32_t kAsioStDsdInt8Ner8 = 40;

// asioMessage selectors.
inline constexpr int32_t kAsioSelectorSupported = 1;
inline constexpr int32_t kAsioEngineVersion = 2;
inline constexpr int32_t kAsioResetRequest = 3;
inline constexpr int32_t kAsioBufferSizeChange = 4;
inline constexpr int32_t kAsioResyncRequest = 5;
inline constexpr int32_t kAsioLatenciesChanged = 6;
inline constexpr int32_t kAsioSupportsTimeInfo = 7;
inline constexpr int32_t kAsioSupportsTimeCode = 8;

struct AsioBufferInfo {
  int32_t isInput = 0;
  int32_t channelNum = 0;
  void* buffers[2] = {nullptr, nullptr};
};

struct AsioChannelInfo {
  int32_t channel = 0;
  int32_t isInput = 0;
  int32_t isActive = 0;
  int32_t channelGroup = 0;
  int32_t type = 0;
  char name[32] = {};
};

// Opaque time record passed through bufferSwitchTimeInfo.
struct AsioTime;

// The callbacks record. ASIO callbacks carry no context: the host reaches itself through a
// process-wide pointer.
struct AsioCallbacks {
  void (*bufferSwitch)(int32_t index, int32_t directProcess) = nullptr;
  void (*sampleRateDidChange)(double rate) = nullptr;
  int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt) = nullptr;
  AsioTime* (*bufferSwitchTimeInfo)(AsioTime* params, int32_t index,
                                    int32_t directProcess) = nullptr;
};

// One driver object. Destruction releases it.
class AsioDriver {
 public:
  virtual ~AsioDriver() = default;

  // 1 on success.
  virtual int32_t Init(void* systemHandle) = 0;
  // Copies the driver's error text (NUL-terminated, at most 124 bytes) into text.
  virtual void GetErrorMessage(char* text) = 0;
  virtual AsioError Start() = 0;
  virtual AsioError Stop() = 0;
  virtual AsioError GetChannels(int32_t* inputs, int32_t* outputs) = 0;
  virtual AsioError GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                  int32_t* granularity) = 0;
  virtual AsioError CanSampleRate(double rate) = 0;
  virtual AsioError GetSampleRate(double* rate) = 0;
  virtual AsioError SetSampleRate(double rate) = 0;
  virtual AsioError GetChannelInfo(AsioChannelInfo* info) = 0;
  virtual AsioError CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                  const AsioCallbacks* callbacks) = 0;
  virtual AsioError DisposeBuffers() = 0;
  virtual AsioError Future(int32_t selector, void* opt) = 0;
  virtual AsioError OutputReady() = 0;
};

// A registered driver: key name, class id, DLL path (empty when its server key is missing).
struct AsioDriverEntry {
  std::u16string name;
  KsGuid clsid;
  std::u16string dllPath;
};

// Process-wide driver list and factory. The default one lists nothing.
class AsioDriverRegistry {
 public:
  virtual ~AsioDriverRegistry() = default;

  virtual std::vector<AsioDriverEntry> Enumerate() = 0;
  // Creates the driver object of a class id; nullptr with an HRESULT-like code on failure.
  virtual std::unique_ptr<AsioDriver> Create(const KsGuid& clsid, uint32_t& hr) = 0;

  static AsioDriverRegistry& Instance();
  // Installs a registry (nullptr restores the empty one). The caller keeps ownership.
  static void SetInstance(AsioDriverRegistry* registry);
};

}  // namespace zaudio
