#pragma once
// The built-in decoder implementations by holder kind.

#include <cstdint>
#include <memory>

#include "media/IAudioDecoder.h"

// FFmpegAudioDecoder for kind 0, CdAudioDecoder for kind 1; null for any other kind or when the
// implementation is not part of this build.
std::unique_ptr<IAudioDecoder> CreateBuiltInDecoder(int32_t kind);
