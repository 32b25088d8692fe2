#include "engine/AudioOutNative.h"

// STUB: the native DSD output (DSDNativeOutput) has no implementation in this build yet, so the
// holder cannot create one: opening kind 2 fails with "不支持的音频后端: DSDNative" and the
// engine's start order falls back as for any failed native open. When the output lands, these
// forward to it through a dynamic_cast.
namespace AudioOutNative {

std::unique_ptr<IAudioOutput> Create() { return nullptr; }
bool Is(IAudioOutput*) { return false; }
void SetDeviceId(IAudioOutput*, const std::u16string&) {}
void SetFormatHint(IAudioOutput*, int32_t, int32_t) {}
void SetDsdPassthrough(IAudioOutput*, int32_t, int32_t, bool) {}
void ClearDsdPassthrough(IAudioOutput*) {}
bool AccessDenied(IAudioOutput*) { return false; }

}  // namespace AudioOutNative
