#pragma once
// The PCM and DoP output on a render endpoint of the audio platform layer: shared (the endpoint's
// mix format) or exclusive (a negotiated format), event-driven or polled. The owner writes the
// settings, then Open, Prime and Write from the playback thread; RequestAbort/ClearAbort may come
// from any thread.
//
// Failure classes (LastErrorCode): 1 the device is invalid or gone, 2 it is in use by another
// program, 0 otherwise.

#include <cstdint>
#include <memory>
#include <string>

#include "output/IAudioOutput.h"
#include "platform/audio/AudioEndpoint.h"

class WasapiAudioOutput final : public IAudioOutput {
 public:
  WasapiAudioOutput();
  ~WasapiAudioOutput() override;
  WasapiAudioOutput(const WasapiAudioOutput&) = delete;
  WasapiAudioOutput& operator=(const WasapiAudioOutput&) = delete;

  // --- Settings (none of them opens anything) ---
  // Stores the endpoint id (empty = the system default) and resolves the device name.
  void SetDeviceId(const std::u16string& id);
  // The stored id; Open clears it when it fell back to the default endpoint.
  std::u16string DeviceId() const;
  void SetExclusive(bool exclusive);
  // Preferred rate (below 1 -> 0 = none) and channels (below 1 -> 2).
  void SetFormatHint(int32_t rate, int32_t channels);
  // The exclusive search tries only the preferred rate.
  void SetStrictRate(bool strict);
  // Valid bits of the source (below 1 -> 0 = no preference): the exclusive search skips formats
  // with fewer valid bits while the device offers one that holds them.
  void SetSourceBits(int32_t bits);
  // Buffer length (below 1 -> 0 = 40 ms).
  void SetBufferMs(int32_t ms);
  // DoP on also sets exclusive and the format hint; off clears only the DoP flag.
  void SetDop(bool on, int32_t rate, int32_t channels);
  // Suppresses the rate fallback notice (around reopens that must not notify the user).
  void SetQuietRateNotice(bool quiet);
  // Moves a pending rate fallback notice (a packed failure, foundation/Failure.h) out; true when
  // it is not empty.
  bool TakeRateFallbackNotice(std::string* out);
  // After the silence prefill of a DoP stream: whether the next DoP frame carries marker 0xFA.
  bool NextDopMarkerHigh() const;
  // Under-runs counted by Write since Open.
  uint32_t UnderrunCount() const;
  // The length of the open stream's buffer in milliseconds (0 while closed).
  uint32_t BufferMs() const;
  // The id of the device the open stream plays to (the default device's own id when none was
  // asked for); empty while closed.
  std::u16string EndpointId() const;

  // --- IAudioOutput ---
  bool Open() override;
  bool Write(const void* data, int32_t bytes) override;
  void Drain() override;
  void Close() override;
  bool Pause() override;
  bool Resume() override;
  bool Prime() override;
  bool IsRunning() const override;
  void RequestAbort() override;
  void ClearAbort() override;
  void SetPrefillWhilePaused(bool on) override;
  void SetVolume(float gain) override;
  float Volume() const override;
  bool IsOpen() const override;
  const AudioOutputFormat& Format() const override;
  const char* BackendName() const override;
  std::string DescribeMode() const override;
  // The sound system the open stream plays through ("ALSA/PulseAudio"); empty when closed.
  std::string SoundSystem() const;
  std::u16string DeviceName() const override;
  bool IsExclusive() const override;
  int32_t LastErrorCode() const override;
  const std::string& LastError() const override;

  struct Impl;

 private:
  static Impl* CreateImpl();
  static void DestroyImpl(Impl* impl);

  bool FailOpen();
  bool ActivateClient();
  bool ChooseExclusiveFormat(const zaudio::WaveFormat& mix, zaudio::WaveFormat* out);
  bool TryDop24(int32_t rate, int32_t channels, zaudio::WaveFormat* out);
  bool TryExclusiveFormat(const zaudio::WaveFormat& format, zaudio::WaveFormat* out);
  bool ParseFormat(const zaudio::WaveFormat& format);
  bool InitializeShared(const zaudio::WaveFormat& format);
  bool InitializeExclusive(const zaudio::WaveFormat& format);
  bool PrefillSilence();
  void SetHresultError(const char* operation, zaudio::Result hr);
  void ApplySoftwareVolume(uint8_t* data, uint32_t frames) const;

  Impl* impl_;
};
