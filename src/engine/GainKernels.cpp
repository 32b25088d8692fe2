/*
 * Scales and blends blocks of interleaved PCM by loading each sample from raw bytes, doing the
 * arithmetic in floating point and storing the result over the same bytes. The sample format picks
 * the loop or case, and a format without one is left alone by the scaling loops and by the mix.
 * Integer results are held to their range before the cast back, because converting an out-of-range
 * floating value to an integer is undefined in C++.
 */
#include "engine/GainKernels.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kUnityLow = 0.9999f;
constexpr float kUnityHigh = 1.0001f;
constexpr float kSilenceGain = 0.0001f;
constexpr double kS16Max = 32767.0;
constexpr double kS16Min = -32768.0;
constexpr double kS24Max = 8388607.0;
constexpr double kS24Min = -8388608.0;
constexpr double kS32Max = 2147483647.0;
constexpr double kS32Min = -2147483648.0;

// Goes through memcpy because a byte pointer into the block carries no alignment promise and a
// cast pointer would break the aliasing rules.
template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

double Clamp(double v, double lo, double hi) { return v > hi ? hi : (v < lo ? lo : v); }

// Joins three little-endian bytes and extends the sign from bit 23: FF FF FF joins to 0xFFFFFF,
// has that bit set and becomes -1.
int32_t LoadS24(const uint8_t* p) {
  int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  if (v & 0x800000) v |= ~0xFFFFFF;
  return v;
}

void StoreS24(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

// Adds half a unit away from zero, then drops the fraction: 2.5 becomes 3 and -2.5 becomes -3.
double RoundAway(double v) { return v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5); }
float RoundAwayF(float v) { return v >= 0 ? std::trunc(v + 0.5f) : std::trunc(v - 0.5f); }

}  // namespace

void ApplyGain(void* pcm, int32_t frames, float gain, const AudioOutputFormat& format) {
  if (!pcm || frames <= 0 || format.channels <= 0) return;
  if (gain > kUnityLow && gain < kUnityHigh) return;
  auto* p = static_cast<uint8_t*>(pcm);
  // Negative gains end here too, as silence rather than as an inverted signal.
  if (gain <= kSilenceGain) {
    if (format.frameBytes > 0)
      std::memset(p, 0, static_cast<size_t>(frames) * static_cast<size_t>(format.frameBytes));
    return;
  }
  // Both factors are widened first, so the sample count is not limited by a 32-bit product.
  const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(format.channels);
  const double g = gain;
  switch (format.sampleFormat) {
    case kPcmS16:
      for (size_t i = 0; i < n; ++i) {
        uint8_t* s = p + i * 2;
        // 30000 at gain 1.5 gives 45000 and is stored as 32767; -3 at gain 0.5 gives -1.5 and the
        // cast leaves -1.
        Store<int16_t>(s, static_cast<int16_t>(Clamp(Load<int16_t>(s) * g, kS16Min, kS16Max)));
      }
      break;
    case kPcmS24:
      for (size_t i = 0; i < n; ++i) {
        uint8_t* s = p + i * 3;
        StoreS24(s, static_cast<int32_t>(Clamp(LoadS24(s) * g, kS24Min, kS24Max)));
      }
      break;
    case kPcmS32:
      for (size_t i = 0; i < n; ++i) {
        uint8_t* s = p + i * 4;
        Store<int32_t>(s, static_cast<int32_t>(Clamp(Load<int32_t>(s) * g, kS32Min, kS32Max)));
      }
      break;
    case kPcmFloat:
      for (size_t i = 0; i < n; ++i) {
        uint8_t* s = p + i * 4;
        // Floating samples are not clamped, so a gain above 1 may push them past full scale.
        Store<float>(s, Load<float>(s) * gain);
      }
      break;
    case kPcmDouble:
      for (size_t i = 0; i < n; ++i) {
        uint8_t* s = p + i * 8;
        Store<double>(s, Load<double>(s) * g);
      }
      break;
    default:
      break;
  }
}

void MixCrossfade(void* dst, const void* src, int32_t frames, int32_t offset, int32_t total,
                  const AudioOutputFormat& format) {
  if (!dst || !src || frames <= 0 || format.channels < 1 || total < 1) return;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const float step = 1.0f / static_cast<float>(total);
  const int32_t ch = format.channels;
  for (int32_t i = 0; i < frames; ++i) {
    // The sum is taken in 64 bits so a large offset cannot overflow. With total 4 and offset 2,
    // frame 1 gets t = 0.75, and 1000 in dst against 2000 in src mixes to 1750.
    float t = static_cast<float>(static_cast<int64_t>(offset) + i) * step;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    for (int32_t c = 0; c < ch; ++c) {
      const size_t k = static_cast<size_t>(i) * static_cast<size_t>(ch) + static_cast<size_t>(c);
      switch (format.sampleFormat) {
        case kPcmS16: {
          const float v = Load<int16_t>(d + k * 2) * (1.0f - t) + Load<int16_t>(s + k * 2) * t;
          float r = RoundAwayF(v);
          r = r > 32767.0f ? 32767.0f : (r < -32768.0f ? -32768.0f : r);
          Store<int16_t>(d + k * 2, static_cast<int16_t>(r));
          break;
        }
        case kPcmS32: {
          // Works in double because a float has 24 significant bits and would lose the low bits of
          // a 32-bit sample.
          const double td = t;
          const double v = Load<int32_t>(d + k * 4) * (1.0 - td) + Load<int32_t>(s + k * 4) * td;
          Store<int32_t>(d + k * 4, static_cast<int32_t>(Clamp(RoundAway(v), kS32Min, kS32Max)));
          break;
        }
        case kPcmFloat:
          Store<float>(d + k * 4, Load<float>(d + k * 4) * (1.0f - t) + Load<float>(s + k * 4) * t);
          break;
        case kPcmDouble: {
          const double td = t;
          Store<double>(d + k * 8,
                        Load<double>(d + k * 8) * (1.0 - td) + Load<double>(s + k * 8) * td);
          break;
        }
        default:
          return;  // s24 and unknown formats stay as they are
      }
    }
  }
}
