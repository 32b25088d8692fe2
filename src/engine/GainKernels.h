#pragma once
// Per-block PCM kernels of the playback thread: the ReplayGain/volume scale and the linear
// crossfade mix. Both work in place on interleaved samples and allocate nothing.

#include <cstdint>

#include "output/AudioOutputFormat.h"

// Scales frames of pcm by gain. Gains within 0.0001 of 1 leave the block untouched; gains at or
// below 0.0001 zero it. Integer formats saturate and truncate toward zero.
void ApplyGain(void* pcm, int32_t frames, float gain, const AudioOutputFormat& format);

// dst (fading out) becomes dst x (1 - t) + src x t, with t = (offset + i) / total for frame i,
// held within 0..1. Integer results round half away from zero; s24 is left unchanged.
void MixCrossfade(void* dst, const void* src, int32_t frames, int32_t offset, int32_t total,
                  const AudioOutputFormat& format);
