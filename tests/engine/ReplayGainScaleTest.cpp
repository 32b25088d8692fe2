/*
 * Checks how a gain in decibels becomes the factor applied to samples, which is 10^(gain / 20).
 * Mode 0 gives 1, mode 1 prefers the track gain and mode 2 the album gain, and each falls back to
 * the other if its own is absent. A table runs these choices and the limits through one call.
 */
#include "engine/ReplayGainScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ReplayGainScaleTest, ChoosesGainByModeAndClamps) {
  auto v = [](bool tg, float t, bool tp, float tpk, bool ag, float a, bool ap, float apk) {
    ReplayGainValues r;
    r.hasTrackGain = tg;
    r.trackGain = t;
    r.hasTrackPeak = tp;
    r.trackPeak = tpk;
    r.hasAlbumGain = ag;
    r.albumGain = a;
    r.hasAlbumPeak = ap;
    r.albumPeak = apk;
    return r;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    int32_t mode;
    ReplayGainValues values;
    // When set, the factor may not exceed 1 / peak.
    bool clipGuard;
    float scale;
  };
  // At +10 dB the factor is 3.16, which the guard cuts to 1 / 0.9 = 1.11. At +12 dB, 3.98 is cut
  // to 1 / 0.5 = 2.
  const Case cases[] = {
      {"off", 0, v(true, -6, false, 1, false, 0, false, 1), true, 1.0f},
      {"track", 1, v(true, -6, false, 1, true, 6, false, 1), true, std::pow(10.0f, -0.3f)},
      {"album in album mode", 2, v(true, -6, false, 1, true, -12, false, 1), true,
       std::pow(10.0f, -0.6f)},
      {"only album in track mode", 1, v(false, 0, false, 1, true, -20, false, 1), true, 0.1f},
      {"only track in album mode", 2, v(true, -20, false, 1, false, 0, false, 1), true, 0.1f},
      {"none", 1, v(false, 0, false, 1, false, 0, false, 1), true, 1.0f},
      {"clip guard", 1, v(true, 10, true, 0.9f, false, 0, false, 1), true, 1.0f / 0.9f},
      {"no clip guard", 1, v(true, 10, true, 0.9f, false, 0, false, 1), false,
       std::pow(10.0f, 0.5f)},
      {"album mode falls back to track peak", 2, v(false, 0, true, 0.5f, true, 12, false, 1), true,
       2.0f},
      {"nan counts as 0 dB", 1, v(true, nan, false, 1, false, 0, false, 1), true, 1.0f},
      {"clamped to -60 dB", 1, v(true, -200, false, 1, false, 0, false, 1), true, 0.001f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ReplayGainScaleFor(c.mode, c.values, c.clipGuard), c.scale, 1e-5f) << c.what;
  }
}

}  // namespace
