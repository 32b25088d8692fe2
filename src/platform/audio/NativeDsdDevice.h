#pragma once
// The native DSD device: what the native DSD output needs to play raw DSD bytes to a DAC past any
// mixer. It is modelled on kernel-streaming filters and pins, because the output's discovery and
// streaming logic is written in those terms:
//   - a filter is one device node (an ALSA card) reached by an interface path;
//   - a filter has pins with a data flow, a communication kind and a list of data ranges (the
//     binary KSMULTIPLE_ITEM reply, so the output's range walker reads real bytes);
//   - a pin instance is created in one format; it runs through STOP/ACQUIRE/PAUSE/RUN, offers a
//     cyclic ring (WaveRT-like) with a play position, or standard streaming writes.
// Backends: linux/AlsaNativeDsd (hw PCMs with SND_PCM_FORMAT_DSD_*) and sim/SimKs (tests).
// Error numbers use the Windows values the callers print and branch on (5 access denied, 32 in
// use).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zaudio {

// A GUID in its Windows memory layout (Data1..Data3 little-endian, Data4 bytes).
struct KsGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
  friend bool operator==(const KsGuid&, const KsGuid&) = default;
  bool IsNull() const { return *this == KsGuid{}; }
};

// Format GUIDs of the data ranges and pin formats.
inline constexpr KsGuid kKsTypeAudio{
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr KsGuid kKsSubtypePcm{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr KsGuid kKsSubtypeIeeeFloat{
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr KsGuid kKsSubtypeAnalog{
    0x6DBA3190, 0x67BD, 0x11CF, {0xA0, 0xF7, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
inline constexpr KsGuid kKsSpecifierWaveFormatEx{
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// Our own DSD subtype: what the ALSA backend reports for a PCM that takes SND_PCM_FORMAT_DSD_*.
inline constexpr KsGuid kKsSubtypeAlsaDsd{
    0x5A445344, 0x4C41, 0x5341, {0x44, 0x53, 0x44, 0x5F, 0x55, 0x38, 0x00, 0x01}};

// Windows error numbers the native DSD callers know.
inline constexpr uint32_t kKsErrFileNotFound = 2;
inline constexpr uint32_t kKsErrAccessDenied = 5;
inline constexpr uint32_t kKsErrGenFailure = 31;
inline constexpr uint32_t kKsErrSharingViolation = 32;
inline constexpr uint32_t kKsErrNotSupported = 50;
inline constexpr uint32_t kKsErrInvalidParameter = 87;
inline constexpr uint32_t kKsErrBusy = 170;
inline constexpr uint32_t kKsErrNoSuchDevice = 433;

// Maps an errno value onto the Windows numbers above (EACCES/EPERM 5, EBUSY 32, ENOENT/ENODEV 2,
// EINVAL 87, anything else 31).
uint32_t KsErrorFromErrno(int err);

enum class KsInterfaceClass {
  kAudio,          // every audio filter
  kRender,         // render filters, with instance ids
  kVendorPrivate,  // a USB audio driver maker's private interface
};

struct KsInterfaceEntry {
  std::u16string path;        // what OpenFilter opens
  std::u16string instanceId;  // device instance id of the interface's device
};

// Pin data flow and communication values.
inline constexpr int32_t kKsDataFlowIn = 1;
inline constexpr int32_t kKsDataFlowOut = 2;
inline constexpr int32_t kKsCommNone = 0;
inline constexpr int32_t kKsCommSink = 1;
inline constexpr int32_t kKsCommSource = 2;
inline constexpr int32_t kKsCommBoth = 3;

enum class KsPinState : int32_t { kStop = 0, kAcquire = 1, kPause = 2, kRun = 3 };

// Interface ids of a pin connection.
inline constexpr uint32_t kKsInterfaceStreaming = 0;
inline constexpr uint32_t kKsInterfaceLoopedStreaming = 1;

// The format a pin instance is created in (a KSPIN_CONNECT with a WAVEFORMATEXTENSIBLE).
struct KsPinConnect {
  uint32_t pinId = 0;
  uint32_t interfaceId = kKsInterfaceLoopedStreaming;
  KsGuid majorFormat = kKsTypeAudio;
  KsGuid subFormat = kKsSubtypePcm;
  KsGuid specifier = kKsSpecifierWaveFormatEx;
  int32_t rate = 0;
  int32_t channels = 0;
  int32_t containerBits = 0;
  int32_t validBits = 0;
  int32_t blockAlign = 0;
  uint32_t channelMask = 0;
};

// A mapped cyclic ring. The address stays valid until the pin is destroyed.
struct KsRingBuffer {
  uint8_t* address = nullptr;
  uint32_t size = 0;
  bool callMemoryBarrier = false;
};

// One data range as the binary reply lays it out (64-byte KSDATARANGE, plus the audio fields when
// formatSize is 88 or more).
struct KsDataRangeSpec {
  uint32_t formatSize = 88;
  KsGuid majorFormat = kKsTypeAudio;
  KsGuid subFormat = kKsSubtypePcm;
  KsGuid specifier = kKsSpecifierWaveFormatEx;
  uint32_t maxChannels = 2;
  uint32_t minBits = 16;
  uint32_t maxBits = 32;
  uint32_t minFrequency = 44100;
  uint32_t maxFrequency = 384000;
};

// Builds a KSMULTIPLE_ITEM reply (Size, Count, then each range formatSize bytes long). A range
// with a formatSize below 64 is written as its 4-byte size field followed by zeros (for tests of
// truncated replies). truncateTo, when not 0, cuts the reply to that many bytes.
std::vector<uint8_t> BuildKsDataRanges(const std::vector<KsDataRangeSpec>& ranges,
                                       uint32_t truncateTo = 0);
void WriteKsGuid(uint8_t* dst, const KsGuid& guid);
KsGuid ReadKsGuid(const uint8_t* src);

class NativeDsdPin {
 public:
  virtual ~NativeDsdPin() = default;

  // The rate the device actually runs at (a device may settle near the rate asked for); 0 when
  // it runs at the requested rate.
  virtual int32_t ActualRate() const = 0;
  virtual bool SetState(KsPinState state, uint32_t& error) = 0;
  // Maps the pin's cyclic ring of at least requestedBytes. withNotification asks for the ring
  // that signals buffer notifications; false when the pin has no ring (standard streaming only).
  virtual bool MapRing(uint32_t requestedBytes, bool withNotification, KsRingBuffer& ring,
                       uint32_t& error) = 0;
  // Registers the notification event; false when the pin cannot signal.
  virtual bool RegisterNotification(uint32_t& error) = 0;
  // Waits up to ms for a ring notification (a plain wait when none is registered).
  virtual void WaitNotification(int ms) = 0;
  // A hardware position register: true with its width in bits when the pin has one.
  virtual bool PositionRegister(uint32_t& widthBits) = 0;
  virtual uint64_t ReadPositionRegister() = 0;
  // Presentation position in blocks (frames); false when unavailable.
  virtual bool ReadPresentationPosition(uint64_t& blocks) = 0;
  // Play offset in bytes; false when unavailable.
  virtual bool ReadAudioPosition(uint64_t& playOffset) = 0;
  // Standard streaming: queues the bytes, waiting while the device is full; a set abort flag ends
  // the wait with false.
  virtual bool WriteStream(const uint8_t* data, uint32_t bytes, const std::atomic<bool>& abort,
                           uint32_t& error) = 0;
  // Waits (bounded) until what WriteStream queued has played; a set abort flag ends the wait.
  virtual void DrainStream(const std::atomic<bool>& abort) = 0;
};

class NativeDsdFilter {
 public:
  virtual ~NativeDsdFilter() = default;

  virtual bool PinCount(uint32_t& count, uint32_t& error) = 0;
  virtual bool PinDataFlow(uint32_t pin, int32_t& flow, uint32_t& error) = 0;
  virtual bool PinCommunication(uint32_t pin, int32_t& comm, uint32_t& error) = 0;
  // The whole KSMULTIPLE_ITEM reply; its size is the returned byte count.
  virtual bool PinDataRanges(uint32_t pin, std::vector<uint8_t>& reply, uint32_t& error) = 0;
  // Creates a pin instance. status is 0 on success, else an error number (as is error).
  virtual std::unique_ptr<NativeDsdPin> CreatePin(const KsPinConnect& connect, uint32_t& status,
                                                  uint32_t& error) = 0;
};

// Process-wide access to native DSD devices. The ALSA backend unless a test installed another.
class NativeDsdSystem {
 public:
  virtual ~NativeDsdSystem() = default;

  // Interfaces of present devices of a class.
  virtual std::vector<KsInterfaceEntry> EnumerateInterfaces(KsInterfaceClass cls) = 0;
  // Filter paths reached from a render endpoint (its adapter); empty id = the default endpoint.
  virtual std::vector<std::u16string> TopologyAdapterPaths(const std::u16string& endpointId) = 0;
  // Opens a filter; nullptr with an error number on failure.
  virtual std::unique_ptr<NativeDsdFilter> OpenFilter(const std::u16string& path,
                                                      uint32_t& error) = 0;

  static NativeDsdSystem& Instance();
  // Installs a system (nullptr restores the ALSA backend). The caller keeps ownership.
  static void SetInstance(NativeDsdSystem* system);
};

}  // namespace zaudio
