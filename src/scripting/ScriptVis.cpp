/*
 * Turns 512 samples into one loudness figure and a row of band levels. The energy comes straight
 * from the samples; the levels go through the Hann window and the transform, and each band then
 * takes the strongest bin of its range on a decibel scale. Apart from the window table, built on
 * first use, no state is kept between calls.
 */
#include "scripting/ScriptVis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kEnergyGain = 4.5f;
constexpr double kLowHz = 40;
constexpr double kHighHz = 12000;
constexpr double kBinHz = 93.75;  // a 512-point transform at 48000 samples per second
constexpr int kLastFirstBin = 255;
constexpr int kBinCount = 256;
// A sine of amplitude 1 centred on a bin reaches 512 / 2, halved again by the window's mean of
// about 0.5.
constexpr float kFullScaleMagnitude = 128;
// Keeps log10 away from zero: silence gives about -120 dB, which clamps to level 0.
constexpr float kLevelFloor = 0.000001f;
constexpr float kLevelRangeDb = 54;
constexpr int kFftBits = 9;

const std::array<float, kScriptVisSamples>& HannWindow() {
  static const std::array<float, kScriptVisSamples> window = [] {
    std::array<float, kScriptVisSamples> w{};
    for (int i = 0; i < kScriptVisSamples; ++i) {
      w[i] = static_cast<float>((1 - std::cos(2 * std::numbers::pi * i / (kScriptVisSamples - 1))) *
                                0.5);
    }
    return w;
  }();
  return window;
}

int ReverseBits(int v) {
  int r = 0;
  for (int b = 0; b < kFftBits; ++b) r |= ((v >> b) & 1) << (kFftBits - 1 - b);
  return r;
}

}  // namespace

void Fft512(float* re, float* im) {
  constexpr int n = kScriptVisSamples;
  for (int i = 1; i < n - 1; ++i) {
    const int j = ReverseBits(i);
    // Swaps each pair once, such as 1 with 256; without the test the second visit would undo it.
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int s = 2; s <= n; s *= 2) {
    const float theta = static_cast<float>(-2 * std::numbers::pi / s);
    const float c = std::cos(theta);
    const float d = std::sin(theta);
    const int half = s / 2;
    for (int b = 0; b < n; b += s) {
      float wr = 1;
      float wi = 0;
      for (int k = 0; k < half; ++k) {
        const int p = b + k;
        const int q = p + half;
        const float tr = re[q] * wr - im[q] * wi;
        const float ti = re[q] * wi + im[q] * wr;
        re[q] = re[p] - tr;
        im[q] = im[p] - ti;
        re[p] += tr;
        im[p] += ti;
        const float nr = wr * c - wi * d;
        wi = wr * d + wi * c;
        wr = nr;
      }
    }
  }
}

float ScriptVisEnergy(const float* samples) {
  double sum = 0;
  for (int i = 0; i < kScriptVisSamples; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  const double rms = std::sqrt(sum / kScriptVisSamples);
  return std::clamp(static_cast<float>(rms) * kEnergyGain, 0.0f, 1.0f);
}

void ScriptVisLevels(const float* samples, int count, float* levels) {
  count = std::clamp(count, 0, kScriptVisMaxBands);
  std::array<float, kScriptVisSamples> re{};
  std::array<float, kScriptVisSamples> im{};
  const auto& window = HannWindow();
  for (int i = 0; i < kScriptVisSamples; ++i) re[i] = samples[i] * window[i];
  Fft512(re.data(), im.data());
  const double lo = std::log(kLowHz);
  const double hi = std::log(kHighHz);
  for (int k = 0; k < count; ++k) {
    const double f0 = std::exp(lo + (hi - lo) * k / count);
    const double f1 = std::exp(lo + (hi - lo) * (k + 1) / count);
    const int first = std::clamp(static_cast<int>(f0 / kBinHz), 1, kLastFirstBin);
    // At least one bin is always read, so narrow low bands may share bin 1. With count 2 the bands
    // meet near 693 Hz: band 0 reads bins 1 to 6 and band 1 starts at 7.
    const int end = std::clamp(static_cast<int>(f1 / kBinHz), first + 1, kBinCount);
    float peak = 0;
    // Compares squared magnitudes, leaving a single square root per band.
    for (int bin = first; bin < end; ++bin)
      peak = std::max(peak, re[bin] * re[bin] + im[bin] * im[bin]);
    const float db = 20 * std::log10(std::sqrt(peak) / kFullScaleMagnitude + kLevelFloor);
    levels[k] = std::clamp((db + kLevelRangeDb) / kLevelRangeDb, 0.0f, 1.0f);
  }
}
