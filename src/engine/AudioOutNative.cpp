/*
 * Lets the holder drive a native DSD output through the general IAudioOutput pointer. Each helper
 * takes that pointer, checks its real type and forwards the call; for another output setters do
 * nothing and queries return false.
 */
#include "engine/AudioOutNative.h"

#include "output/DSDNativeOutput.h"
#include "output/INativeDsdOutput.h"

namespace AudioOutNative {

namespace {

// A null pointer casts to null, so callers may pass the holder's output without checking that it
// exists.
INativeDsdOutput* As(IAudioOutput* out) { return dynamic_cast<INativeDsdOutput*>(out); }

}  // namespace

std::unique_ptr<IAudioOutput> Create() { return std::make_unique<DSDNativeOutput>(); }
bool Is(IAudioOutput* out) { return As(out) != nullptr; }

void SetDeviceId(IAudioOutput* out, const std::u16string& id) {
  if (INativeDsdOutput* n = As(out)) n->SetDeviceId(id);
}

void SetFormatHint(IAudioOutput* out, int32_t rate, int32_t channels) {
  if (INativeDsdOutput* n = As(out)) n->SetFormatHint(rate, channels);
}

void SetDsdPassthrough(IAudioOutput* out, int32_t bitRate, int32_t channels, bool lsbFirst) {
  if (INativeDsdOutput* n = As(out)) n->SetDsdPassthrough(bitRate, channels, lsbFirst);
}

void ClearDsdPassthrough(IAudioOutput* out) {
  if (INativeDsdOutput* n = As(out)) n->ClearDsdPassthrough();
}

bool AccessDenied(IAudioOutput* out) {
  INativeDsdOutput* n = As(out);
  return n && n->AccessDenied();
}

bool Established(IAudioOutput* out) {
  INativeDsdOutput* n = As(out);
  return n && n->NativeDsdEstablished();
}

}  // namespace AudioOutNative
