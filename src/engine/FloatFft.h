#pragma once
// Radix-2 FFTs in single precision on separate real and imaginary arrays, for the DSP functions
// that scripts call. n is a power of two of at least 2; nothing is allocated.

#include <cstdint>

// Forward (inverse false) or inverse transform in place; the inverse scales by 1/n.
void FftInPlace(float* re, float* im, int32_t n, bool inverse);
// Forward transform of n real samples x: bins 0..n/2 land in re[0..n/2] and im[0..n/2]. re and
// im must hold n floats (they are the transform's work space).
void RealFft(const float* x, float* re, float* im, int32_t n);
// Inverse of a Hermitian spectrum given as bins 0..n/2 in re and im (each holding n floats of work
// space); bin 0 and bin n/2 count as real. out receives n samples.
void InverseRealFft(float* re, float* im, float* out, int32_t n);
