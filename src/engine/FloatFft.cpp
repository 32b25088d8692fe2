/*
 * Computes FFTs by putting the input in bit-reversed order and then merging ever larger groups,
 * from pairs up to n. Both real-signal functions fill full complex arrays and go through
 * FftInPlace, so re and im are overwritten.
 */
#include "engine/FloatFft.h"

#include <cmath>
#include <utility>

namespace {

constexpr float kTwoPi = 6.2831855f;

}  // namespace

void FftInPlace(float* re, float* im, int32_t n, bool inverse) {
  if (n < 2) return;
  // j counts in bit-reversed order: for n = 8, i = 1 meets j = 4. Testing i < j swaps each pair
  // once; a second swap would undo it.
  for (int32_t i = 1, j = 0; i < n; ++i) {
    int32_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int32_t m = 2; m <= n; m <<= 1) {
    const float angle = (inverse ? kTwoPi : -kTwoPi) / static_cast<float>(m);
    const float wr = std::cos(angle);
    const float wi = std::sin(angle);
    const int32_t half = m / 2;
    for (int32_t start = 0; start < n; start += m) {
      float tr = 1.0f;
      float ti = 0.0f;
      for (int32_t k = 0; k < half; ++k) {
        const int32_t a = start + k;
        const int32_t b = a + half;
        const float xr = tr * re[b] - ti * im[b];
        const float xi = tr * im[b] + ti * re[b];
        re[b] = re[a] - xr;
        im[b] = im[a] - xi;
        re[a] += xr;
        im[a] += xi;
        // next is held back because ti still needs the old tr.
        const float next = tr * wr - ti * wi;
        ti = tr * wi + ti * wr;
        tr = next;
      }
    }
  }
  if (inverse) {
    const float scale = 1.0f / static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i) {
      re[i] *= scale;
      im[i] *= scale;
    }
  }
}

void RealFft(const float* x, float* re, float* im, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    re[i] = x[i];
    im[i] = 0.0f;
  }
  FftInPlace(re, im, n, false);
}

void InverseRealFft(float* re, float* im, float* out, int32_t n) {
  const int32_t half = n / 2;
  im[0] = 0.0f;
  im[half] = 0.0f;
  // The upper bins are mirrored as conjugates, which makes the inverse real.
  for (int32_t k = 1; k < half; ++k) {
    re[n - k] = re[k];
    im[n - k] = -im[k];
  }
  FftInPlace(re, im, n, true);
  for (int32_t i = 0; i < n; ++i) out[i] = re[i];
}
