#pragma once
// The output that plays raw DSD bytes bit-perfect to a DAC. Two roads: a native DSD pin of the
// DAC's device (zaudio::NativeDsdSystem; a cyclic ring or standard streaming writes), and, when no
// such pin can take native DSD, the DAC maker's vendor driver through VendorIasioHost. Native DSD
// only: PCM and DoP go to the PCM output.

#include <cstdint>
#include <memory>
#include <string>

#include "output/IAudioOutput.h"
#include "output/INativeDsdOutput.h"

// A pin opened at rate g carries the DSD bit rate b natively when g is the byte rate (within
// b/1600) or the bit rate (within b/200), and not below b/16.
bool PinRateAccepted(int32_t g, int32_t b);

class DSDNativeOutput final : public IAudioOutput, public INativeDsdOutput {
 public:
  struct Impl;

  DSDNativeOutput();
  ~DSDNativeOutput() override;
  DSDNativeOutput(const DSDNativeOutput&) = delete;
  DSDNativeOutput& operator=(const DSDNativeOutput&) = delete;

  // --- INativeDsdOutput (the format hint is logged only) ---
  void SetDeviceId(const std::u16string& endpointId) override;
  void SetFormatHint(int32_t rate, int32_t channels) override;
  void SetDsdPassthrough(int32_t bitRate, int32_t channels, bool lsbFirst) override;
  void ClearDsdPassthrough() override;
  bool IsDsdPassthrough() const override;
  bool AccessDenied() const override;
  bool NativeDsdEstablished() const override;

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
  std::u16string DeviceName() const override;
  bool IsExclusive() const override;
  int32_t LastErrorCode() const override;
  const std::string& LastError() const override;

  // The state, for the discovery and streaming steps and for tests.
  Impl& State() { return *impl_; }

 private:
  bool Fail(const std::string& text, int32_t code);
  void ReleaseStream();

  std::unique_ptr<Impl> impl_;
};
