#pragma once
// The native DSD output's own settings and state as the output holder reads and writes them.
// Every function does nothing (or answers false) when the output is not a native DSD output
// (an output that implements INativeDsdOutput).

#include <cstdint>
#include <memory>
#include <string>

#include "output/IAudioOutput.h"

namespace AudioOutNative {

// A new native DSD output.
std::unique_ptr<IAudioOutput> Create();
bool Is(IAudioOutput* out);
void SetDeviceId(IAudioOutput* out, const std::u16string& id);
// 0, 0 clears the hint.
void SetFormatHint(IAudioOutput* out, int32_t rate, int32_t channels);
void SetDsdPassthrough(IAudioOutput* out, int32_t bitRate, int32_t channels, bool lsbFirst);
void ClearDsdPassthrough(IAudioOutput* out);
// The last open failed because another program holds the device.
bool AccessDenied(IAudioOutput* out);
// The device accepted the raw DSD stream.
bool Established(IAudioOutput* out);

}  // namespace AudioOutNative
