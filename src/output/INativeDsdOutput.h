#pragma once
// The settings and state of an output that plays raw DSD natively, as the engine's output holder
// writes and reads them. Settings are written before Open, on the thread that drives the output.

#include <cstdint>
#include <string>

class INativeDsdOutput {
 public:
  virtual ~INativeDsdOutput() = default;

  // Empty = the default render endpoint, resolved at Open.
  virtual void SetDeviceId(const std::u16string& endpointId) = 0;
  // 0, 0 clears the hint.
  virtual void SetFormatHint(int32_t rate, int32_t channels) = 0;
  // Raw DSD of this format is wanted; an open output takes the new bit order at once.
  virtual void SetDsdPassthrough(int32_t bitRate, int32_t channels, bool lsbFirst) = 0;
  virtual void ClearDsdPassthrough() = 0;
  virtual bool IsDsdPassthrough() const = 0;
  // The last Open failed because another program holds the device.
  virtual bool AccessDenied() const = 0;
  // The device accepted the raw DSD stream (a native pin or the vendor road); false after Close.
  virtual bool NativeDsdEstablished() const = 0;
};
