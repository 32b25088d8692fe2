/*
 * Turns one frame of audio samples into bar levels and paints them as a row of spectrum bars.
 * Paint calls Analyze, which windows the samples, runs the FFT, reads one level per band from the
 * bins and derives the emphasis value that BarColor uses to spread the base colour from the middle
 * outwards. Levels, peaks and that emphasis carry over between calls, so each successful Analyze
 * is one animation step: calling it twice per frame makes the bars fall twice as fast.
 * PaintMainVisRole puts the background and the colour choice in front.
 */
#include "windows/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/FloatFft.h"
#include "render/WindowRenderScene.h"
#include "render/painters/ImagePainters.h"
#include "render/painters/PainterScale.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinRuntime.h"

namespace {

constexpr int32_t kMinWidth = 32;
constexpr int32_t kMinHeight = 8;
constexpr int32_t kMinBands = 12;
constexpr int32_t kLastBin = kSpectrumPoints / 2 - 1;  // 255
constexpr double kDefaultSampleRate = 48000.0;

// Band edges: three logarithmic segments.
constexpr double kLowHz = 30.0;
constexpr double kMidHz = 200.0;
constexpr double kHighHz = 3500.0;
constexpr double kTopHzLimit = 16000.0;
constexpr double kTopRateFactor = 0.45;
constexpr double kLowSpan = 0.15;
constexpr double kMidEnd = 0.7;

// Levels: a 54 dB range over a magnitude reference of 128; fall and peak decay per frame.
constexpr float kRangeDb = 54.0f;
constexpr float kMagnitudeRef = 128.0f;
constexpr float kLevelFloor = 0.000001f;
constexpr float kLevelFall = 0.78f;
constexpr float kPeakFall = 0.025f;
constexpr float kDroppedBandCut = 0.01f;

// Geometry in design pixels.
constexpr int32_t kDefaultBarWidth = 12;
constexpr int32_t kBarGap = 2;
constexpr int32_t kMinBarPitch = 4;
constexpr int32_t kBlockHeight = 4;
constexpr int32_t kMinBlockHeight = 2;
constexpr int32_t kBlockGap = 1;

// Mid-band emphasis.
constexpr float kMidFloor = 0.12f;
constexpr float kMidGain = 9.0f;
constexpr float kRatioBias = 0.04f;
constexpr float kRatioFloor = 0.28f;
constexpr float kRatioGain = 5.5f;
constexpr float kRiseKeep = 0.28f;
constexpr float kFallKeep = 0.38f;
constexpr float kEnergyScale = 0.96f;
constexpr float kEnergyBase = 0.02f;

// Colours.
constexpr float kMiddleZoneFactor = 0.55f;
constexpr float kMinFadeSpan = 0.1f;
constexpr float kPeakLighten = 0.22f;

// The weights run from 0 at both ends to almost 1 in the middle, which fades the block's ends out
// before the FFT.
const std::array<float, kSpectrumPoints>& HannTable() {
  static const std::array<float, kSpectrumPoints> table = [] {
    std::array<float, kSpectrumPoints> t{};
    for (int32_t j = 0; j < kSpectrumPoints; ++j) {
      t[j] = static_cast<float>(
          0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * j / (kSpectrumPoints - 1))));
    }
    return t;
  }();
  return table;
}

// Interpolates evenly in pitch rather than in hertz, so both ends must be above zero. Halfway
// between 30 and 200 this gives about 77, not 115.
double LogLerp(double a, double b, double u) {
  return std::exp(std::log(a) + u * (std::log(b) - std::log(a)));
}

uint32_t Channel(uint32_t color, int shift) { return color >> shift & 0xFF; }

// The distance d from the middle bar runs from 0 to 1 at either end. Bars within z keep the base
// colour and the rest blend towards the edge colour along a smoothstep curve. At energy 0.98, z is
// about 0.54, so roughly the middle half stays pure base. A single band returns early, which also
// avoids dividing by zero.
uint32_t BarColor(uint32_t base, uint32_t edge, int32_t i, int32_t bandCount, float energy) {
  if (bandCount < 2 || base == edge) return base;
  const float d = std::fabs(2.0f * i / (bandCount - 1) - 1.0f);
  const float z = kMiddleZoneFactor * energy;
  if (d <= z) return base;
  const float s = std::clamp((d - z) / std::max(1.0f - z, kMinFadeSpan), 0.0f, 1.0f);
  const float f = (3.0f - 2.0f * s) * s * s;
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const float b = static_cast<float>(Channel(base, shift));
    const float e = static_cast<float>(Channel(edge, shift));
    out |= static_cast<uint32_t>(b + (e - b) * f + 0.5f) << shift;
  }
  return out;
}

// Moves each channel 22% of the way to white: 100 becomes 134, and 255 stays 255.
uint32_t PeakColor(uint32_t bar) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const float c = static_cast<float>(Channel(bar, shift));
    out |= static_cast<uint32_t>((255.0f - c) * kPeakLighten + c + 0.5f) << shift;
  }
  return out;
}

}  // namespace

double SpectrumBandFrequency(double t, double sampleRate) {
  // Written as a negated comparison so that a NaN rate also takes the default.
  if (!(sampleRate >= 1)) sampleRate = kDefaultSampleRate;
  t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
  if (t <= kLowSpan) return LogLerp(kLowHz, kMidHz, t / kLowSpan);
  if (t <= kMidEnd) return LogLerp(kMidHz, kHighHz, (t - kLowSpan) / (kMidEnd - kLowSpan));
  // At 44100 Hz the factor gives 19845, so the 16000 limit applies; at 22050 Hz the top is about
  // 9922.
  const double top = std::min(kTopRateFactor * sampleRate, kTopHzLimit);
  return LogLerp(kHighHz, top, (t - kMidEnd) / (1.0 - kMidEnd));
}

SpectrumAnalyzer::SpectrumAnalyzer() { HannTable(); }

bool SpectrumAnalyzer::Analyze(int32_t w, int32_t h, const SkinRoleVisual* visual,
                               const SpectrumSamples& input, SpectrumLayout& out) {
  // Returns before any state changes, so a refused frame leaves levels and peaks where they were.
  // The count is only tested for being positive: the loop below reads kSpectrumPoints values
  // whatever it says, so the buffer must hold that many.
  if (w < kMinWidth || h < kMinHeight || !input.samples || input.count < 1) return false;

  const auto& hann = HannTable();
  for (int32_t j = 0; j < kSpectrumPoints; ++j) {
    const float x = input.samples[j];
    // NaN and infinity fail this comparison and become silence; otherwise the FFT would spread one
    // bad sample over the bins.
    re_[j] = std::fabs(x) <= std::numeric_limits<float>::max() ? x * hann[j] : 0.0f;
    im_[j] = 0.0f;
  }
  FftInPlace(re_.data(), im_.data(), kSpectrumPoints, false);

  const double rate = input.sampleRate >= 1 ? input.sampleRate : kDefaultSampleRate;

  const int32_t bw = visual && visual->barWidth >= 1 ? visual->barWidth : kDefaultBarWidth;
  out.barPitch = std::max(kMinBarPitch, ScalePainterLength(bw + kBarGap));
  out.barWidth = std::max(1, ScalePainterLength(bw));
  // Scaling can round width and pitch to the same value; this keeps at least one pixel between
  // bars.
  if (out.barWidth >= out.barPitch) out.barWidth = std::max(1, out.barPitch - 1);
  out.solid = visual && visual->barStyle != 0;
  out.blockHeight = std::max(kMinBlockHeight, ScalePainterLength(kBlockHeight));
  out.blockGap = out.solid ? 0 : std::max(1, ScalePainterLength(kBlockGap));
  out.blockPitch = out.solid ? 1 : out.blockHeight + out.blockGap;
  // The lower clamp can give more bands than fit: width 32 at pitch 14 still makes 12 bands, and
  // Paint then draws only the first two.
  out.bandCount = std::clamp(w / out.barPitch, kMinBands, kSpectrumMaxBands);

  const int32_t n = out.bandCount;
  UpdateBandEdges(n, rate);
  // Narrow low bands often share one bin range: their level is computed once.
  int32_t lastK = -1, lastE = -1;
  float level = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = firstBin_[i];
    const int32_t e = endBin_[i];
    if (k != lastK || e != lastE) {
      lastK = k;
      lastE = e;
      float m = 0;
      // A band takes its strongest bin, not a sum, so wide high bands gain nothing from their
      // width. Comparing squares leaves one square root per band.
      for (int32_t b = k; b < e; ++b) m = std::max(m, re_[b] * re_[b] + im_[b] * im_[b]);
      // Single precision: the 54 dB range needs far less than float's resolution.
      const float db = 20.0f * std::log10(std::sqrt(m) / kMagnitudeRef + kLevelFloor);
      // Magnitude 128 is 0 dB and gives 1; 12.8 is -20 dB and gives 34/54, about 0.63. Silence
      // gives -120 dB through kLevelFloor, which keeps the logarithm finite, and clamps to 0.
      level = std::clamp((db + kRangeDb) / kRangeDb, 0.0f, 1.0f);
    }
    // A rise shows at once, while a fall goes 1, 0.78, 0.61 and so on.
    levels_[i] = std::max(levels_[i] * kLevelFall, level);
    // The peak sinks by a fixed step, 40 frames from full to empty, and never drops below its
    // level.
    peaks_[i] = std::max(peaks_[i] - kPeakFall, levels_[i]);
  }
  // Bands beyond the current count fade out, so a window widened later does not bring back old
  // bars.
  for (int32_t i = n; i < kSpectrumMaxBands; ++i) {
    levels_[i] *= 0.5f;
    peaks_[i] *= 0.5f;
    if (levels_[i] < kDroppedBandCut) levels_[i] = 0;
    if (peaks_[i] < kDroppedBandCut) peaks_[i] = 0;
  }

  // For height 50, block 4 and gap 1 this is (1 + 49) / 5 = 10 blocks. The inner maximum keeps one
  // block when the height is less than a pitch.
  out.blocksPerBar = out.solid
                         ? h
                         : std::max(1, (out.blockGap + std::max(out.blockPitch, h - out.blockGap)) /
                                           out.blockPitch);

  float midSum = 0, outerSum = 0;
  int32_t midCount = 0, outerCount = 0;
  for (int32_t i = 0; i < n; ++i) {
    // With 12 bands the middle third is 4 to 7. The band minimum keeps both groups non-empty.
    if (i >= n / 3 && i < 2 * n / 3) {
      midSum += levels_[i];
      ++midCount;
    } else {
      outerSum += levels_[i];
      ++outerCount;
    }
  }
  const float mid = midCount ? midSum / midCount : 0.0f;
  const float outer = outerCount ? outerSum / outerCount : 0.0f;
  // k1 asks whether the middle is loud, k2 whether it is loud compared with the outside; both must
  // hold. With mid and outer at 0.2, k1 is 0.72 and k2 about 0.96, and the cube of their product
  // is about 0.33. The cube holds weak emphasis down, and kRatioBias prevents 0/0 in silence.
  const float k1 = std::clamp((mid - kMidFloor) * kMidGain, 0.0f, 1.0f);
  const float k2 =
      std::clamp((mid / (outer + mid + kRatioBias) - kRatioFloor) * kRatioGain, 0.0f, 1.0f);
  const float x = std::pow(k1 * k2, 3.0f);
  // Rises keep less of the old value than falls: from 0 towards 1 the first step reaches 0.72,
  // from 1 towards 0 it leaves 0.38.
  smoothed_ = x > smoothed_ ? kRiseKeep * smoothed_ + (1 - kRiseKeep) * x
                            : kFallKeep * smoothed_ + (1 - kFallKeep) * x;
  out.energy = kEnergyScale * smoothed_ + kEnergyBase;
  return true;
}

void SpectrumAnalyzer::UpdateBandEdges(int32_t n, double rate) {
  if (n == edgesBandCount_ && rate == edgesRate_) return;
  edgesBandCount_ = n;
  edgesRate_ = rate;
  const double binWidth = rate / kSpectrumPoints;
  for (int32_t i = 0; i < n; ++i) {
    // Bin 0, the constant offset, is never used. At 48000 Hz a bin is 93.75 Hz wide, so the 30 Hz
    // edge truncates to 0 and is raised to 1.
    const int32_t k = std::clamp(
        static_cast<int32_t>(SpectrumBandFrequency(static_cast<double>(i) / n, rate) / binWidth), 1,
        kLastBin);
    // The end is exclusive and at least k + 1, so every band reads a bin even when both its edges
    // fall into the same one.
    const int32_t e = std::min(
        std::max(static_cast<int32_t>(SpectrumBandFrequency(static_cast<double>(i + 1) / n, rate) /
                                      binWidth),
                 k + 1),
        kLastBin + 1);
    firstBin_[i] = static_cast<int16_t>(k);
    endBin_[i] = static_cast<int16_t>(e);
  }
}

bool SpectrumAnalyzer::Paint(WindowRenderScene& scene, const RenderRect& rect,
                             const RenderRectF* clip, uint32_t baseColor, uint32_t edgeColor,
                             const SkinRoleVisual* visual, const SpectrumSamples& input) {
  SpectrumLayout& l = last_;
  if (!Analyze(rect.Width(), rect.Height(), visual, input, l)) return false;

  std::vector<SceneRectInstance> rects;
  // Solid bars need at most a bar and a marker, block bars their blocks and a marker.
  rects.reserve(static_cast<size_t>(l.bandCount) *
                static_cast<size_t>(l.solid ? 2 : l.blocksPerBar + 1));
  const float bottom = static_cast<float>(rect.bottom);
  const float top = static_cast<float>(rect.top);
  const float halfWidth = l.barWidth / 2.0f;
  const float halfBlock = l.blockHeight / 2.0f;
  const auto add = [&](float cx, float cy, float hh, uint32_t color) {
    rects.push_back({cx, cy, halfWidth, hh, MakePremultipliedColor(color, 255)});
  };
  // Stops at the first bar that would cross the right edge, so no bar is cut off.
  for (int32_t i = 0; i < l.bandCount && rect.left + i * l.barPitch + l.barWidth <= rect.right;
       ++i) {
    const float x = static_cast<float>(rect.left + i * l.barPitch);
    const float cx = x + halfWidth;
    const uint32_t bar = BarColor(baseColor, edgeColor, i, l.bandCount, l.energy);
    const uint32_t peak = PeakColor(bar);
    const float level = std::clamp(levels_[i], 0.0f, 1.0f);
    const float peakLevel = std::clamp(peaks_[i], 0.0f, 1.0f);
    if (l.solid) {
      const float fullHeight = static_cast<float>(std::max(1, rect.Height()));
      const float b = fullHeight * level;
      if (b > 0.5f) add(cx, bottom - b / 2, b / 2, bar);
      const float p = fullHeight * peakLevel;
      if (p > 0.5f) {
        const float f = std::max(1.0f, l.blockHeight / 2.0f);
        // The marker's upper edge sits at the peak height: with p 80 and f 2 it reaches from 80
        // down to 76 above the bottom.
        add(cx, std::max(bottom - p + f, top + f), f, peak);
      }
      continue;
    }
    const int32_t blocks =
        std::clamp(static_cast<int32_t>(level * l.blocksPerBar + 0.5f), 0, l.blocksPerBar);
    const int32_t q =
        std::clamp(static_cast<int32_t>(peakLevel * l.blocksPerBar + 0.5f), 0, l.blocksPerBar);
    const auto blockCentre = [&](int32_t j) {
      return bottom - static_cast<float>(l.blockGap + l.blockPitch * j) - halfBlock;
    };
    for (int32_t j = 0; j < blocks; ++j) add(cx, blockCentre(j), halfBlock, bar);
    // Peaks are never below levels, so the marker lies on the bar's top block or above it. It is
    // added after the blocks.
    if (q > 0) add(cx, blockCentre(q - 1), halfBlock, peak);
  }
  scene.FillRects(std::move(rects), clip);
  return true;
}

void PaintMainVisRole(SpectrumAnalyzer& analyzer, WindowRenderScene& scene, SkinRuntime& runtime,
                      const SkinRoleVisual& visual, const RenderRect& rect, const RenderRectF* clip,
                      bool claimedByScript, bool playbackActive, const SpectrumSamples& input) {
  // A claimed frame skips the background too. Neither this return nor the one for inactive
  // playback advances the analyser, so its levels stay frozen until painting resumes.
  if (claimedByScript) return;
  PaintRoleVisualImage(scene, runtime, visual, rect, clip, 1.0f);
  if (!playbackActive) return;
  const uint32_t base = VisualizerColor(runtime);
  uint32_t edge = base;
  if (visual.hasActiveColor) {
    edge = visual.activeColor;
  } else if (!runtime.package || !runtime.package->RootColor("color-vis-edge", &edge)) {
    // Sets the fallback again, so it does not depend on what a failed lookup left in edge.
    edge = base;
  }
  analyzer.Paint(scene, rect, clip, base, edge, &visual, input);
}
