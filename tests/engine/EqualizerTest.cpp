/*
 * Tests the ten-band equalizer at three levels: the filter coefficients of a band, the gain plan
 * that Design derives from the settings, and the samples that Process rewrites in place. Configure
 * fixes the rate and channel count first, and blocks in another format are left alone. Settings
 * may change between blocks, while glide and limiter gain carry over from one block to the next,
 * so the order of calls matters in the processing tests. Most audio checks use interleaved stereo
 * at 48 kHz.
 */
#include "engine/Equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace equalizer_test {

namespace {

constexpr int32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// The frame size is derived from the channels and the sample size, so the result is consistent;
// the mismatch test builds its faulty formats by hand.
AudioOutputFormat Format(int32_t sampleFormat, int32_t channels = 2, int32_t rate = kRate) {
  return {rate, channels, channels * PcmBytesPerSample(sampleFormat), sampleFormat, 0};
}

// Stereo float sine of frames frames at amplitude.
std::vector<float> Sine(int32_t frames, double hz, double amplitude) {
  std::vector<float> v(static_cast<size_t>(frames) * 2);
  for (int32_t i = 0; i < frames; ++i)
    v[2 * i] = v[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * i / kRate));
  return v;
}

TEST(EqualizerTest, BandDesignFollowsThePeakingFormula) {
  struct Case {
    double fs, centre, expectedF0;
    float gain;
  };
  const Case cases[] = {
      {48000, 1000, 1000, 6.0f},
      {44100, 31, 31, -12.0f},
      {32000, 16000, 15680, 3.0f},  // pulled down to 0.49 fs
  };
  for (const Case& c : cases) {
    // The expected values restate the peaking filter with 2Q = 2.828, that is Q = √2, and each
    // coefficient divided by a0. For +6 dB, a is 10^0.15 = 1.413, and the gain at the centre is a
    // squared, about 2. In this filter type a1 equals b1.
    const EqBiquad f = DesignEqBand(c.fs, c.centre, c.gain);
    const double a = std::pow(10.0, c.gain / 40.0);
    const double w = 2 * kPi * c.expectedF0 / c.fs;
    const double alpha = std::sin(w) / 2.82842712474;
    const double a0 = 1 + alpha / a;
    EXPECT_DOUBLE_EQ(f.b0, (1 + alpha * a) / a0) << c.centre;
    EXPECT_DOUBLE_EQ(f.b1, -2 * std::cos(w) / a0);
    EXPECT_DOUBLE_EQ(f.b2, (1 - alpha * a) / a0);
    EXPECT_DOUBLE_EQ(f.a1, f.b1);
    EXPECT_DOUBLE_EQ(f.a2, (1 - alpha / a) / a0);
  }
  // The equalizer designs at the configured rate.
  Equalizer eq;
  eq.Configure(32000, 2);
  eq.SetBandGain(9, 3.0f);
  const EqDesign d = eq.Design();
  // 0.49 × 32000 = 15680, so the top band must come out as if it had been asked for at that
  // frequency.
  const EqBiquad want = DesignEqBand(32000, 15680, 3.0f);
  EXPECT_DOUBLE_EQ(d.filters[9].b0, want.b0);
  EXPECT_DOUBLE_EQ(d.filters[9].a2, want.a2);
  // At 40 Hz or less there is no range to estimate a peak over.
  const float gains[kEqBandCount] = {12, 12, 12, 12, 12, 12, 12, 12, 12, 12};
  EXPECT_EQ(EstimateEqPeakDb(40, gains, d.filters), 0.0f);
}

TEST(EqualizerTest, AutomaticHeadroomKeepsThePeakBelowFullScale) {
  Equalizer eq;
  eq.Configure(kRate, 2);
  eq.ApplyPreset(3);  // boosts the lows by up to 9 dB with preamp 0
  EqDesign d = eq.Design();
  const float peak = EstimateEqPeakDb(kRate, d.bandGains, d.filters);
  EXPECT_GT(peak, 8.0f);
  // Headroom is the estimated peak plus the preamp plus a 1 dB margin, and the first gain stage
  // lowers the signal by that much. The preamp is 0 here, so it drops out of the sum.
  EXPECT_FLOAT_EQ(d.headroom, peak + 1.0f);
  EXPECT_NEAR(20 * std::log10(d.gainStage[0]), -(peak + 1.0f), 1e-4);
  EXPECT_FLOAT_EQ(eq.Status().headroomDb, peak + 1.0f);

  // Design returns the plan for the settings of that moment, so it is called again after each
  // change.
  eq.SetAutoHeadroom(false);
  d = eq.Design();
  EXPECT_EQ(d.headroom, 0.0f);
  EXPECT_DOUBLE_EQ(d.gainStage[0], 1.0);

  eq.SetAutoHeadroom(true);
  eq.ApplyPreset(1);  // cuts only: peak + preamp <= 0
  d = eq.Design();
  EXPECT_EQ(d.headroom, 0.0f);
  EXPECT_DOUBLE_EQ(d.gainStage[0], 1.0);
  eq.ApplyPreset(20);  // +8 dB bass with a -5 dB preamp
  d = eq.Design();
  const float p20 = EstimateEqPeakDb(kRate, d.bandGains, d.filters);
  // The preamp counts against the peak: a peak of 9 dB with -5 dB of preamp would need 9 - 5 + 1 =
  // 5 dB.
  EXPECT_FLOAT_EQ(d.headroom, p20 - 5.0f + 1.0f);
}

TEST(EqualizerTest, SettingsIgnoreBadIndexesAndClampGains) {
  Equalizer eq;
  eq.ApplyPreset(5);
  const EqState before = eq.GetState();
  // Bands run from 0 to 9 and presets end at 20, so 10, -1 and 21 are just outside. The preset
  // index must survive too: a rejected band change may not mark the settings as edited.
  eq.SetBandGain(10, 3.0f);
  eq.SetBandGain(-1, 3.0f);
  eq.ApplyPreset(21);
  EXPECT_FALSE(eq.ApplySnapshot(1));  // never saved
  EXPECT_FALSE(eq.ApplySnapshot(2));
  const EqState after = eq.GetState();
  EXPECT_EQ(after.presetIndex, 5);
  EXPECT_EQ(std::memcmp(after.bands, before.bands, sizeof before.bands), 0);

  // Preamp and band gains are both held within 12 dB: 40 becomes 12 and -99 becomes -12. The
  // snapshot is taken afterwards, so it holds the limited values.
  eq.SetPreamp(40.0f);
  eq.SetBandGain(0, -99.0f);
  EXPECT_EQ(eq.Preamp(), 12.0f);
  EXPECT_EQ(eq.BandGain(0), -12.0f);
  eq.SaveSnapshot(0);
  eq.ResetToFlat();
  EXPECT_EQ(eq.PresetIndex(), 0);
  EXPECT_TRUE(eq.ApplySnapshot(0));
  // Settings restored from this snapshot belong to no preset, which the index -1 says.
  EXPECT_EQ(eq.PresetIndex(), -1);
  EXPECT_EQ(eq.Preamp(), 12.0f);
  EXPECT_EQ(eq.BandGain(0), -12.0f);
}

TEST(EqualizerTest, LimiterToggleResetsItsGainAndReportsNoReduction) {
  Equalizer eq;
  eq.Configure(kRate, 2);
  // Automatic headroom would cancel the preamp and leave the limiter nothing to do.
  eq.SetAutoHeadroom(false);
  eq.SetPreamp(12.0f);
  eq.SetEnabled(true);
  // 12 dB multiplies by 3.98, so the peak of 0.9 reaches about 3.58. Bringing that down to 0.99
  // takes about 11.2 dB, which is why more than 10 dB is expected.
  std::vector<float> loud = Sine(4800, 1000, 0.9);
  eq.Process(reinterpret_cast<uint8_t*>(loud.data()), 4800, Format(kPcmFloat));
  EXPECT_GT(eq.Status().reductionDb, 10.0f);
  for (float s : loud) EXPECT_LE(std::fabs(s), 0.99f + 1e-6f);

  eq.SetLimiter(false);
  // Read before another block is processed, so the toggle itself has to clear the reported value.
  EXPECT_EQ(eq.Status().reductionDb, 0.0f);  // at once
  eq.SetLimiter(true);
  // The next block starts from unity gain: a quiet block shows no reduction at all (a gain left
  // from the loud block would still be recovering).
  std::vector<float> quiet = Sine(480, 1000, 0.01);
  eq.Process(reinterpret_cast<uint8_t*>(quiet.data()), 480, Format(kPcmFloat));
  EXPECT_EQ(eq.Status().reductionDb, 0.0f);
}

TEST(EqualizerTest, FullScaleS16SaturatesInsteadOfWrapping) {
  Equalizer eq;
  eq.Configure(kRate, 2);
  // The limiter would hold full scale at 0.99, about 32439, and the range check at the end would
  // fail.
  eq.SetLimiter(false);
  eq.SetBandGain(5, 0.01f);  // not flat, so every sample is re-quantised with dither
  eq.SetEnabled(true);
  std::vector<int16_t> block(2 * 1024, 32767);
  eq.Process(reinterpret_cast<uint8_t*>(block.data()), 1024, Format(kPcmS16));
  // Dither may move a sample one step down, but a step up from 32767 must stop there; wrapped
  // round it would be -32768.
  for (int16_t s : block) ASSERT_GE(s, 32766);
}

TEST(EqualizerTest, FlatEqualizerIsBitTransparentOnceTheGlideSettles) {
  Equalizer eq;
  eq.Configure(kRate, 2);
  eq.SetEnabled(true);
  eq.SetBandGain(3, 6.0f);
  const std::vector<float> source = Sine(1024, 440, 0.5);
  std::vector<float> block = source;
  eq.Process(reinterpret_cast<uint8_t*>(block.data()), 1024, Format(kPcmFloat));
  // Shows that the band really acts, so that the equality at the end means something.
  EXPECT_NE(block, source);
  eq.SetBandGain(3, 0.0f);
  for (int i = 0; i < 20; ++i) {  // ~430 ms of glide back to 0 dB
    // Process works in place, so each round starts again from the untouched source.
    block = source;
    eq.Process(reinterpret_cast<uint8_t*>(block.data()), 1024, Format(kPcmFloat));
  }
  block = source;
  eq.Process(reinterpret_cast<uint8_t*>(block.data()), 1024, Format(kPcmFloat));
  EXPECT_EQ(block, source);
  // A block passed through transparently is not metered: the peak reads 0 although the sine
  // reaches 0.5.
  EXPECT_EQ(eq.Status().outputPeak, 0.0f);
}

TEST(EqualizerTest, MismatchedOrUnsupportedBlocksPassUntouched) {
  Equalizer eq;
  eq.Configure(kRate, 2);
  eq.SetEnabled(true);
  eq.ApplyPreset(13);
  struct Case {
    AudioOutputFormat format;
  };
  const Case cases[] = {
      {Format(kPcmFloat, 2, 44100)},    // other rate
      {Format(kPcmFloat, 6)},           // other channel count
      {{kRate, 2, 4, kPcmFloat, 0}},    // frame stride too small
      {{kRate, 2, 8, kPcmUnknown, 0}},  // raw DSD
  };
  for (const Case& c : cases) {
    // 6 × 8 × 64 bytes hold 64 frames of six channels at up to eight bytes, enough for each case.
    // Read as floats, the fill bytes give small non-zero samples, so filtering would show.
    std::vector<uint8_t> block(6 * 8 * 64, 0x3c);
    const std::vector<uint8_t> before = block;
    eq.Process(block.data(), 64, c.format);
    EXPECT_EQ(block, before);
  }
  // A NaN comes out as 0 when the equalizer filters.
  std::vector<float> nan(2 * 64, 0.1f);
  // Sample 10 is the left channel of frame 5. A NaN that entered the filter's feedback would spoil
  // the samples after it, so the whole block is checked.
  nan[10] = std::nanf("");
  eq.Process(reinterpret_cast<uint8_t*>(nan.data()), 64, Format(kPcmFloat));
  for (float s : nan) EXPECT_TRUE(std::isfinite(s));
}

}  // namespace

}  // namespace equalizer_test
