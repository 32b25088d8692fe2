#pragma once
// The spectrum's input in tests and benchmarks: a 1 kHz tone whose loudness swells with the time.

#include <cmath>
#include <cstdint>

namespace ztest {

inline constexpr double kToneSampleRate = 48000;

// Fills count samples for the time t (seconds) and returns count; *rate gets the sample rate.
inline int32_t FillToneSamples(float* dst, int32_t count, double t, double* rate) {
  const double level = 0.5 + 0.4 * std::sin(t * 3.0);
  for (int32_t i = 0; i < count; ++i)
    dst[i] = static_cast<float>(level * std::sin(2.0 * M_PI * 1000.0 * i / kToneSampleRate));
  *rate = kToneSampleRate;
  return count;
}

}  // namespace ztest
