#pragma once
// Render endpoints: enumeration, the default endpoint, stream clients (shared or exclusive,
// event-driven or polled), session and endpoint volume, and the identity of the hardware behind an
// endpoint. The Linux backend runs on ALSA (linux/AlsaEndpoint*); SimEndpoint (sim/) is a scripted
// device on the process clock for tests.
//
// Results are the layer's own codes. Their numeric values are the classic audio-client result
// numbers, so diagnostic texts that print "hr=0x%08X" keep their usual meaning.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zaudio {

enum class Result : uint32_t {
  kOk = 0,
  kFalse = 1,              // success without effect (format not supported as is)
  kFail = 0x80004005,      // unspecified failure
  kPointer = 0x80004003,   // no device / missing object
  kNotFound = 0x80070490,  // no endpoint with this id
  kOutOfMemory = 0x8007000E,
  kNotInitialized = 0x88890001,  // stream not initialised
  kAlreadyInitialized = 0x88890002,
  kWrongEndpointType = 0x88890003,
  kDeviceInvalidated = 0x88890004,  // the device went away (unplugged, disabled)
  kNotStopped = 0x88890005,
  kBufferTooLarge = 0x88890006,  // more frames asked than the buffer has free
  kOutOfOrder = 0x88890007,      // buffer calls out of order
  kUnsupportedFormat = 0x88890008,
  kInvalidSize = 0x88890009,
  kDeviceInUse = 0x8889000A,  // another program holds the device exclusively
  kBufferOperationPending = 0x8889000B,
  kExclusiveModeNotAllowed = 0x8889000E,  // the device refuses exclusive streams
  kBufferSizeNotAligned = 0x88890019,     // retry with the buffer size the client reports
  kBufferSizeError = 0x88890016,
  kEventHandleNotSet = 0x88890014,
};

constexpr bool Succeeded(Result r) { return static_cast<uint32_t>(r) < 0x80000000u; }
constexpr bool Failed(Result r) { return !Succeeded(r); }
constexpr uint32_t Code(Result r) { return static_cast<uint32_t>(r); }

// Endpoint states (bit values as reported by the endpoint).
enum DeviceState : uint32_t {
  kDeviceActive = 0x1,
  kDeviceDisabled = 0x2,
  kDeviceNotPresent = 0x4,
  kDeviceUnplugged = 0x8,
};

enum class ShareMode { kShared, kExclusive };

// Wave format tags.
constexpr uint16_t kWaveFormatPcm = 0x0001;
constexpr uint16_t kWaveFormatIeeeFloat = 0x0003;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// Extra bytes of an extensible format (valid bits, channel mask, sub-format).
constexpr uint16_t kExtensibleExtraBytes = 22;
// First field of the standard PCM and float sub-formats.
constexpr uint32_t kSubFormatPcm = 1;
constexpr uint32_t kSubFormatFloat = 3;

// A device or stream format as the endpoint describes it (plain or extensible wave format).
struct WaveFormat {
  uint16_t tag = kWaveFormatPcm;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraBytes = 0;  // 22 for an extensible format
  // Extensible part (meaningful when tag == kWaveFormatExtensible).
  uint16_t validBits = 0;
  uint32_t channelMask = 0;
  uint32_t subFormatData1 = 0;     // first field of the sub-format identifier
  bool subFormatStandard = false;  // the other twelve bytes are those of the standard family

  bool IsExtensible() const { return tag == kWaveFormatExtensible; }
  // 32- or 64-bit IEEE float, plain or extensible with the standard float sub-format.
  bool IsFloat() const;
  // Valid bits of an extensible format when not 0, else bits per sample.
  uint16_t EffectiveBits() const;

  // Builders; block alignment and bytes per second follow from the arguments.
  static WaveFormat Pcm(uint32_t rate, uint16_t channels, uint16_t bits);
  static WaveFormat Float(uint32_t rate, uint16_t channels, uint16_t bits);
  static WaveFormat Extensible(uint32_t rate, uint16_t channels, uint16_t containerBits,
                               uint16_t validBits, bool isFloat, uint32_t channelMask);
  // Recomputes avgBytesPerSec from rate and block alignment.
  void UpdateByteRate();

  friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// Buffer release flag: the released frames are to be played as silence (their bytes are ignored).
constexpr uint32_t kBufferFlagSilent = 0x2;

// Result of waiting for the stream's buffer event.
enum class WaitStatus { kSignaled, kTimeout, kFailed };

// Volume of the stream's audio session (optional service of a client).
class SessionVolume {
 public:
  virtual ~SessionVolume() = default;
  virtual Result SetMasterVolume(float scalar) = 0;
  virtual Result SetMute(bool mute) = 0;
};

// One stream on an endpoint. Created by Endpoint::Activate; Initialize opens the device.
// Durations and periods are in 100-nanosecond units. All calls but SignalEvent come from one
// thread (the owner's).
class AudioClient {
 public:
  virtual ~AudioClient() = default;

  // The shared-mode mix format.
  virtual Result GetMixFormat(WaveFormat* out) = 0;
  // kOk when the format is accepted as is; kFalse or kUnsupportedFormat otherwise (only kOk
  // counts); a device error otherwise.
  virtual Result IsFormatSupported(ShareMode mode, const WaveFormat& format) = 0;
  virtual Result GetDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) = 0;
  // Opens the stream. eventCallback: the client signals its event once per period (arm it with
  // SetEventHandle before Start). Exclusive failures include kDeviceInUse, kDeviceInvalidated,
  // kExclusiveModeNotAllowed and kBufferSizeNotAligned (GetBufferSize then reports the aligned
  // size). A client is initialised at most once.
  virtual Result Initialize(ShareMode mode, bool eventCallback, int64_t bufferDuration,
                            int64_t periodicity, const WaveFormat& format) = 0;
  // Frames of the device buffer (also after a kBufferSizeNotAligned failure).
  virtual Result GetBufferSize(uint32_t* frames) = 0;
  // Frames of one period of the initialised stream: the device takes data a period at a time.
  // 0 when unknown (before Initialize).
  virtual uint32_t StreamPeriodFrames() const { return 0; }
  // Polled streams: waits until the device may have room for a period or timeoutMs pass (a hint:
  // the caller reads the padding again). A device that hands its room back in steps (a sound
  // server) is waited on rather than polled. False when the device cannot be waited on; the
  // caller then sleeps on its own.
  virtual bool WaitForRoom(int timeoutMs) {
    (void)timeoutMs;
    return false;
  }
  // Arms the buffer event of an event-driven stream.
  virtual Result SetEventHandle() = 0;
  // Waits until the device signals a period, SignalEvent is called, or timeoutMs pass on the
  // process clock. The event resets when a wait returns kSignaled.
  virtual WaitStatus WaitForEvent(int timeoutMs) = 0;
  // Sets the event from any thread (wakes a waiting WaitForEvent at once).
  virtual void SignalEvent() = 0;
  // Frames queued and not yet played.
  virtual Result GetCurrentPadding(uint32_t* frames) = 0;
  // Space for frames to write; valid until ReleaseBuffer.
  virtual Result GetBuffer(uint32_t frames, uint8_t** data) = 0;
  virtual Result ReleaseBuffer(uint32_t frames, uint32_t flags) = 0;
  virtual Result Start() = 0;
  virtual Result Stop() = 0;
  // The session volume, or null when the stream has none.
  virtual std::unique_ptr<SessionVolume> GetSessionVolume() = 0;
  // The sound system the initialised stream plays through, for logs ("ALSA/PulseAudio");
  // empty before Initialize.
  virtual std::string SoundSystem() const { return {}; }
};

// Master volume and mute of an endpoint (the device's own volume).
class EndpointVolume {
 public:
  virtual ~EndpointVolume() = default;
  virtual Result GetMasterVolumeLevelScalar(float* scalar) = 0;
  virtual Result SetMasterVolumeLevelScalar(float scalar) = 0;
  virtual Result GetMute(bool* mute) = 0;
  virtual Result SetMute(bool mute) = 0;
};

// One node of the device tree above an endpoint, in the tree's own vocabulary: instance id in the
// form "BUS\ID\INSTANCE" (e.g. "USB\VID_20B1&PID_0008&MI_00\1-2:1.0"), hardware ids most specific
// first, the driver service and a description, and the version its driver states (empty when
// it states none).
struct DevNode {
  std::u16string instanceId;
  std::vector<std::u16string> hardwareIds;
  std::u16string service;
  std::u16string description;
  std::u16string driverVersion = {};
};

// The sound card behind an endpoint as the sound system names it; index -1 when the endpoint is
// no card's device (a sound server, the sound system's default device).
struct SoundCard {
  int index = -1;
  std::u16string id;        // short id ("PCH")
  std::u16string driver;    // the sound system's driver name ("HDA-Intel")
  std::u16string longName;  // "HDA Intel PCH at 0xf7f10000 irq 32"
};

// A render endpoint.
class Endpoint {
 public:
  virtual ~Endpoint() = default;
  virtual std::u16string Id() const = 0;
  virtual std::u16string FriendlyName() const = 0;
  virtual uint32_t State() const = 0;  // DeviceState bits
  // A new stream client (kDeviceInUse / kDeviceInvalidated when the device cannot be used now).
  virtual Result Activate(std::unique_ptr<AudioClient>* out) = 0;
  virtual Result ActivateEndpointVolume(std::unique_ptr<EndpointVolume>* out) = 0;
  // The format the device itself runs at, when known.
  virtual bool ReadDeviceFormat(WaveFormat* out) const = 0;
  // Device-tree paths of the hardware behind the endpoint, most direct first (the devices the
  // endpoint's connectors reach, then the endpoint's own instance id).
  virtual std::vector<std::u16string> IdentityPaths() const = 0;
  // The card behind the endpoint, when it is a card's device.
  virtual SoundCard Card() const { return {}; }
  // False for a device made in software (a sound server, the sound system's default device):
  // it has no place in the device tree, no driver and no hardware id.
  virtual bool HasHardware() const { return true; }
};

// The process-wide view of render endpoints and the device tree.
class DeviceEnumerator {
 public:
  virtual ~DeviceEnumerator() = default;
  // Active render endpoints in a stable order.
  virtual std::vector<std::shared_ptr<Endpoint>> EnumerateActiveRenderEndpoints() = 0;
  // The system default render endpoint (console role).
  virtual Result GetDefaultEndpoint(std::shared_ptr<Endpoint>* out) = 0;
  // The endpoint with this id (also when not active); kNotFound when there is none.
  virtual Result GetDevice(const std::u16string& id, std::shared_ptr<Endpoint>* out) = 0;
  // The device-tree node of an instance id and its ancestors, nearest first; empty when the id
  // names no node.
  virtual std::vector<DevNode> LocateDevNodeChain(const std::u16string& instanceId) = 0;

  // The ALSA enumerator unless a test installed another.
  static DeviceEnumerator& Instance();
  // Installs an enumerator (nullptr restores the ALSA one). The caller keeps ownership.
  static void SetInstance(DeviceEnumerator* enumerator);
};

// Installs an enumerator for the lifetime of a scope (tests).
class ScopedDeviceEnumerator {
 public:
  explicit ScopedDeviceEnumerator(DeviceEnumerator& e) { DeviceEnumerator::SetInstance(&e); }
  ~ScopedDeviceEnumerator() { DeviceEnumerator::SetInstance(nullptr); }
  ScopedDeviceEnumerator(const ScopedDeviceEnumerator&) = delete;
  ScopedDeviceEnumerator& operator=(const ScopedDeviceEnumerator&) = delete;
};

}  // namespace zaudio
