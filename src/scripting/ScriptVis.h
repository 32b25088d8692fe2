#pragma once
// The visualiser numbers of the UI scripts: the energy and up to 32 logarithmic band levels of the
// newest 512 samples of what plays.

#include <array>

inline constexpr int kScriptVisSamples = 512;
inline constexpr int kScriptVisMaxBands = 32;

// In-place forward transform of 512 points, single precision, no scaling.
void Fft512(float* re, float* im);

// Root mean square of the samples times 4.5, clamped to 0..1.
float ScriptVisEnergy(const float* samples);

// Levels 0..1 of bands 0..count-1 (count 1..32) between 40 Hz and 12 kHz, from the Hann-windowed
// transform of the 512 samples; 0 dB full scale gives 1, -54 dB gives 0.
void ScriptVisLevels(const float* samples, int count, float* levels);
