#pragma once
// The live spectrum of the main window's "main.vis" visual: a 512-point analysis of the newest
// samples the player keeps for visualisation (Hann window built once, radix-2 FFT), logarithmic
// bands from 30 Hz, levels over a 54 dB range that fall by a factor per frame, falling peak
// markers, and the mid-band emphasis that widens the bars' middle colour. Painting puts every
// bar of a frame into one rectangle batch. Levels, peaks and the smoothed emphasis persist from
// frame to frame in the analyser, which the main window owns. UI thread.

#include <array>
#include <cstdint>

#include "image/RenderRect.h"
#include "image/RenderRectF.h"

struct SkinRoleVisual;
struct SkinRuntime;
class WindowRenderScene;

struct SpectrumLayout {
  int32_t bandCount = 0;     // 12..256
  int32_t blocksPerBar = 0;  // block style: blocks in a full bar; solid style: the height
  int32_t barPitch = 0;
  int32_t barWidth = 0;
  int32_t blockHeight = 0;
  int32_t blockGap = 0;    // 0 in solid style
  int32_t blockPitch = 0;  // 1 in solid style
  float energy = 0;        // 0.02..0.98
  bool solid = false;
};

// The samples of one frame: the newest kSpectrumPoints mono samples (oldest first) and how many
// of them the player really had; the sample rate of what plays (below 1: 48000).
struct SpectrumSamples {
  const float* samples = nullptr;
  int32_t count = 0;
  double sampleRate = 0;
};

inline constexpr int32_t kSpectrumPoints = 512;
inline constexpr int32_t kSpectrumMaxBands = 256;

// The band edge frequency at relative position t (0..1): logarithmic from 30 Hz to 200 Hz up
// to 0.15, to 3500 Hz up to 0.7, then to min(0.45 rate, 16000 Hz).
double SpectrumBandFrequency(double t, double sampleRate);

class SpectrumAnalyzer {
 public:
  SpectrumAnalyzer();

  // Fills the layout and advances levels, peaks and emphasis; false when nothing can be drawn
  // (w < 32, h < 8 or no samples). The visual gives "--bar-width" and "--bar-style" (null: the
  // defaults).
  bool Analyze(int32_t w, int32_t h, const SkinRoleVisual* visual, const SpectrumSamples& input,
               SpectrumLayout& out);
  // Analyses the rectangle's size and adds the frame's bars as one batch; false when Analyze
  // failed (nothing drawn). Colours 0x00BBGGRR.
  bool Paint(WindowRenderScene& scene, const RenderRect& rect, const RenderRectF* clip,
             uint32_t baseColor, uint32_t edgeColor, const SkinRoleVisual* visual,
             const SpectrumSamples& input);

  const std::array<float, kSpectrumMaxBands>& Levels() const { return levels_; }
  const std::array<float, kSpectrumMaxBands>& Peaks() const { return peaks_; }
  float SmoothedEnergy() const { return smoothed_; }

 private:
  std::array<float, kSpectrumMaxBands> levels_{};
  std::array<float, kSpectrumMaxBands> peaks_{};
  float smoothed_ = 0;
  std::array<float, kSpectrumPoints> re_{};
  std::array<float, kSpectrumPoints> im_{};
  SpectrumLayout last_;
  // Bin ranges of the bands, kept while the band count and the sample rate stay.
  int32_t edgesBandCount_ = 0;
  double edgesRate_ = 0;
  std::array<int16_t, kSpectrumMaxBands> firstBin_{};
  std::array<int16_t, kSpectrumMaxBands> endBin_{};

  void UpdateBandEdges(int32_t bandCount, double rate);
};

// The whole "main.vis" entry of the main window's role painter: nothing when the UI effect
// script claimed the visualiser this frame; else the visual's background, then, while the
// player's thread runs or it plays or is paused, the bars in the visualiser colour fading to the
// edge colour ("--active-color", else the :root "color-vis-edge", else the visualiser colour).
void PaintMainVisRole(SpectrumAnalyzer& analyzer, WindowRenderScene& scene, SkinRuntime& runtime,
                      const SkinRoleVisual& visual, const RenderRect& rect, const RenderRectF* clip,
                      bool claimedByScript, bool playbackActive, const SpectrumSamples& input);
