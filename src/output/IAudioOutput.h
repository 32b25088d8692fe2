#pragma once
// The abstract output every PCM, DoP or native DSD byte leaves through. One thread (the playback
// thread) drives everything but RequestAbort/ClearAbort, which only touch an atomic flag and may be
// called from any thread.

#include <cstdint>
#include <string>

#include "output/AudioOutputFormat.h"

// Failure keys (foundation/Failure.h) that code decides by: a device whose driver says no device is
// connected (its own message is the argument), and a DSD rate the device cannot play natively.
inline constexpr char kOutputDeviceNotConnected[] = "error.output.device_not_connected";
inline constexpr char kDsdRateUnsupported[] = "error.output.dsd_rate_unsupported";

class IAudioOutput {
 public:
  virtual ~IAudioOutput() = default;

  virtual bool Open() = 0;
  // Blocks until every whole frame of the bytes is queued. A trailing part-frame is not queued.
  virtual bool Write(const void* data, int32_t bytes) = 0;
  virtual void Drain() = 0;
  virtual void Close() = 0;
  virtual bool Pause() = 0;
  virtual bool Resume() = 0;
  virtual bool Prime() = 0;
  virtual bool IsRunning() const = 0;
  virtual void RequestAbort() = 0;
  virtual void ClearAbort() = 0;
  virtual void SetPrefillWhilePaused(bool on) = 0;
  virtual void SetVolume(float gain) = 0;
  virtual float Volume() const = 0;
  virtual bool IsOpen() const = 0;
  virtual const AudioOutputFormat& Format() const = 0;
  virtual const char* BackendName() const = 0;
  // The mode the output runs in, for logs: packed like a failure (foundation/Failure.h) or plain.
  virtual std::string DescribeMode() const = 0;
  virtual std::u16string DeviceName() const = 0;
  virtual bool IsExclusive() const = 0;
  // Failure class of the last failure (see the concrete outputs), 0 when none.
  virtual int32_t LastErrorCode() const = 0;
  // The last failure: a packed failure (foundation/Failure.h) or a library's plain text.
  virtual const std::string& LastError() const = 0;
};
