#pragma once
// A scripted render endpoint on the process clock (zsys::Clock). A started stream consumes frames
// at the stream's rate as the clock moves and signals its event once per period; everything
// released is captured byte for byte (silent releases as zeros, flagged). Errors are scripted:
// busy or invalidated activations, initialise failures, the device going away at a clock time, a
// not-aligned buffer size at the first exclusive initialise.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioEndpoint.h"

namespace zaudio {

struct SimEndpointConfig {
  std::u16string id = u"{sim}.0";
  std::u16string name = u"Sim Speakers";
  uint32_t state = kDeviceActive;
  // Shared-mode mix format (always accepted in shared mode).
  WaveFormat mixFormat = WaveFormat::Extensible(48000, 2, 32, 32, true, 0x3);
  // Further formats shared mode accepts as is.
  std::vector<WaveFormat> sharedFormats;
  // Formats exclusive mode accepts. Matching ignores the tag (plain or extensible) and the channel
  // mask: rate, channels, float or integer, container bits, valid bits and block alignment count.
  std::vector<WaveFormat> exclusiveFormats;
  bool exclusiveAllowed = true;
  int64_t defaultPeriod = 100000;  // 100-ns units (10 ms)
  int64_t minimumPeriod = 30000;   // 3 ms
  // Fixed buffer size in frames; 0 = from the initialise duration (at least one default period).
  uint32_t bufferFrames = 0;
  // 0: the room of a polled stream follows the clock. Else the device hands its room back in
  // steps of this length, in a rhythm of its own as a sound server does; its polled streams can
  // then be waited on for room.
  int64_t roomStepNs = 0;
  // 0: as roomStepNs says. Else its polled streams can be waited on, and a wait ends at the next
  // tick of a timer of this length that runs from the stream's initialise, while the room follows
  // the clock: a device whose wakes are out of phase with its playhead, or run a little ahead of
  // it.
  int64_t wakeTickNs = 0;
  bool hasSessionVolume = true;
  bool hasEndpointVolume = true;
  float endpointScalar = 1.0f;
  bool endpointMute = false;
  std::optional<WaveFormat> deviceFormat;
  std::vector<std::u16string> identityPaths;
  SoundCard card;
  bool hasHardware = true;
};

// Exclusive formats accepted for several rates (one entry per rate).
std::vector<WaveFormat> SimFormatsAtRates(const std::vector<uint32_t>& rates,
                                          const WaveFormat& format);

// Always owned by a shared_ptr (use Create): its clients and volume objects share it.
class SimEndpoint final : public Endpoint, public std::enable_shared_from_this<SimEndpoint> {
 public:
  explicit SimEndpoint(SimEndpointConfig config = {});
  static std::shared_ptr<SimEndpoint> Create(SimEndpointConfig config = {});

  // Endpoint
  std::u16string Id() const override;
  std::u16string FriendlyName() const override;
  uint32_t State() const override;
  Result Activate(std::unique_ptr<AudioClient>* out) override;
  Result ActivateEndpointVolume(std::unique_ptr<EndpointVolume>* out) override;
  bool ReadDeviceFormat(WaveFormat* out) const override;
  std::vector<std::u16string> IdentityPaths() const override;
  SoundCard Card() const override;
  bool HasHardware() const override;

  // --- Scripts ---
  // The next `times` activations fail with r (e.g. kDeviceInUse, kDeviceInvalidated).
  void FailActivate(Result r, int times);
  // The next `times` initialise calls fail with r.
  void FailInitialize(Result r, int times);
  // From clock time atNs on, the device is gone: every stream call and activation answers
  // kDeviceInvalidated.
  void InvalidateAt(int64_t atNs);
  // The first exclusive initialise fails with kBufferSizeNotAligned; GetBufferSize then reports
  // alignedFrames.
  void NotAlignedOnFirstInitialize(uint32_t alignedFrames);
  void SetState(uint32_t state);
  void SetConfig(const SimEndpointConfig& config);
  // Capture of released bytes (on by default; benchmarks switch it off).
  void SetCaptureEnabled(bool on);
  void SetEndpointVolume(float scalar, bool mute);

  // --- Observations ---
  struct Release {
    uint32_t frames;
    bool silent;
    bool running;            // the stream played when the writer asked for the buffer
    uint32_t paddingBefore;  // the frames it held then
  };
  struct InitializeCall {
    ShareMode mode;
    bool eventCallback;
    int64_t duration;
    int64_t periodicity;
    WaveFormat format;
    Result result;
    uint64_t capturedBefore;  // bytes captured before the call: where this stream's bytes begin
  };
  std::vector<uint8_t> Captured() const;
  std::vector<Release> Releases() const;
  std::vector<InitializeCall> InitializeCalls() const;
  uint32_t Underruns() const;
  // GetCurrentPadding calls over all streams: how often a polled writer looked at the device.
  uint64_t PaddingReads() const;
  // Frames the device has played (not counting starved time) over all streams.
  uint64_t PlayedFrames() const;
  int ActivateCount() const;
  int StartCount() const;
  int StopCount() const;
  float EndpointScalar() const;
  bool EndpointMute() const;
  int EndpointVolumeSetCount() const;
  float SessionScalar() const;
  bool SessionMute() const;
  void ClearCapture();

 private:
  friend class SimAudioClient;
  friend class SimEndpointVolume;
  friend class SimSessionVolume;

  bool GoneLocked() const;

  mutable std::mutex mutex_;  // guards every field below
  SimEndpointConfig config_;
  Result activateError_ = Result::kOk;
  int activateErrorsLeft_ = 0;
  Result initializeError_ = Result::kOk;
  int initializeErrorsLeft_ = 0;
  std::optional<int64_t> invalidAtNs_;
  uint32_t notAlignedFrames_ = 0;
  bool captureEnabled_ = true;
  std::vector<uint8_t> captured_;
  std::vector<Release> releases_;
  std::vector<InitializeCall> initializeCalls_;
  uint32_t underruns_ = 0;
  uint64_t paddingReads_ = 0;
  uint64_t playedFrames_ = 0;
  int activateCount_ = 0;
  int startCount_ = 0;
  int stopCount_ = 0;
  int exclusiveStreams_ = 0;
  int endpointVolumeSets_ = 0;
  float sessionScalar_ = 1.0f;
  bool sessionMute_ = false;
};

}  // namespace zaudio
