#include "engine/AudioOutNative.h"

#include "output/DSDNativeOutput.h"

namespace AudioOutNative {

namespace {

DSDNativeOutput* As(IAudioOutput* out) { return dynamic_cast<DSDNativeOutput*>(out); }

}  // namespace

std::unique_ptr<IAudioOutput> Create() { return std::make_unique<DSDNativeOutput>(); }
bool Is(IAudioOutput* out) { return As(out) != nullptr; }

void SetDeviceId(IAudioOutput* out, const std::u16string& id) {
  if (DSDNativeOutput* n = As(out)) n->SetDeviceId(id);
}

void SetFormatHint(IAudioOutput* out, int32_t rate, int32_t channels) {
  if (DSDNativeOutput* n = As(out)) n->SetFormatHint(rate, channels);
}

void SetDsdPassthrough(IAudioOutput* out, int32_t bitRate, int32_t channels, bool lsbFirst) {
  if (DSDNativeOutput* n = As(out)) n->SetDsdPassthrough(bitRate, channels, lsbFirst);
}

void ClearDsdPassthrough(IAudioOutput* out) {
  if (DSDNativeOutput* n = As(out)) n->ClearDsdPassthrough();
}

bool AccessDenied(IAudioOutput* out) {
  DSDNativeOutput* n = As(out);
  return n && n->AccessDenied();
}

}  // namespace AudioOutNative
