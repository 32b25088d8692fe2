// A WASAPI output on the simulated device whose writes a benchmark can watch: subclasses override
// Write, note what they need and pass the data on with WrappedOutput::Write.
#pragma once

#include <cstdint>
#include <string>

#include "output/WasapiAudioOutput.h"

// Hands the calls it overrides straight to one WasapiAudioOutput held by value and returns that
// object's results unchanged. It adds no state, locking or checks, so call order and threading
// rules are those of the inner output.
class WrappedOutput : public IAudioOutput {
 public:
  bool Open() override { return inner_.Open(); }
  // The result is the inner output's own, so an override that drops it hides a failed write from
  // the caller.
  bool Write(const void* data, int32_t bytes) override { return inner_.Write(data, bytes); }
  void Drain() override { inner_.Drain(); }
  void Close() override { inner_.Close(); }
  bool Pause() override { return inner_.Pause(); }
  bool Resume() override { return inner_.Resume(); }
  bool Prime() override { return inner_.Prime(); }
  bool IsRunning() const override { return inner_.IsRunning(); }
  void RequestAbort() override { inner_.RequestAbort(); }
  void ClearAbort() override { inner_.ClearAbort(); }
  void SetPrefillWhilePaused(bool on) override { inner_.SetPrefillWhilePaused(on); }
  void SetVolume(float v) override { inner_.SetVolume(v); }
  float Volume() const override { return inner_.Volume(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  const AudioOutputFormat& Format() const override { return inner_.Format(); }
  const char* BackendName() const override { return inner_.BackendName(); }
  std::string DescribeMode() const override { return inner_.DescribeMode(); }
  std::u16string DeviceName() const override { return inner_.DeviceName(); }
  bool IsExclusive() const override { return inner_.IsExclusive(); }
  int32_t LastErrorCode() const override { return inner_.LastErrorCode(); }
  const std::string& LastError() const override { return inner_.LastError(); }

 private:
  // Private, so subclasses reach it only through the forwarding methods above. Calls it makes on
  // itself don't come back through the wrapper, so an overridden Write sees only what callers of
  // the wrapper pass in.
  WasapiAudioOutput inner_;
};
