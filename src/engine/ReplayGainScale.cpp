/*
 * Picks one gain with its peak by mode, clamps the gain and converts it from decibels to a linear
 * factor.
 */
#include "engine/ReplayGainScale.h"

#include <cmath>

namespace {

constexpr float kMinGainDb = -60.0f;
constexpr float kMaxGainDb = 60.0f;
constexpr float kMinPeak = 0.0001f;

}  // namespace

float ReplayGainScaleFor(int32_t mode, const ReplayGainValues& v, bool clipGuard) {
  if (mode != kReplayGainTrack && mode != kReplayGainAlbum) return 1.0f;
  float gain = 0.0f;
  float peak = 1.0f;
  if (mode == kReplayGainAlbum && v.hasAlbumGain) {
    gain = v.albumGain;
    peak = v.hasAlbumPeak ? v.albumPeak : (v.hasTrackPeak ? v.trackPeak : 1.0f);
  } else if (v.hasTrackGain) {
    gain = v.trackGain;
    peak = v.hasTrackPeak ? v.trackPeak : 1.0f;
  } else if (v.hasAlbumGain) {
    gain = v.albumGain;
    peak = v.hasAlbumPeak ? v.albumPeak : 1.0f;
  } else {
    return 1.0f;
  }
  if (!std::isfinite(gain)) gain = 0.0f;
  gain = gain < kMinGainDb ? kMinGainDb : (gain > kMaxGainDb ? kMaxGainDb : gain);
  float scale = std::pow(10.0f, gain / 20.0f);
  // A gain of 6 dB gives a scale of about 1.995; a peak of 0.8 would then reach 1.6, so the scale
  // drops to 1 / 0.8 = 1.25. The lower bound keeps the division away from zero.
  if (clipGuard && peak > kMinPeak && scale * peak > 1.0f) scale = 1.0f / peak;
  return scale;
}
