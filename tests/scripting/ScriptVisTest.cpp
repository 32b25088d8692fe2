/*
 * Checks the numbers behind the script functions for energy and band levels, first directly on
 * sample buffers and then through a script. The direct tests use silence, a sine and an impulse,
 * whose results are known beforehand. The script tests give a host a sample callback and let
 * Evaluate run one frame, which hands its values back as the text of an error.
 */
#include "scripting/ScriptVis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ScriptTestSupport.h"

namespace {

std::vector<float> Sine(double hz, double amplitude) {
  std::vector<float> s(kScriptVisSamples);
  for (int i = 0; i < kScriptVisSamples; ++i)
    s[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / 48000));
  return s;
}

TEST(ScriptVisTest, SilenceGivesZeroEnergyAndLevels) {
  const std::vector<float> silence(kScriptVisSamples, 0.0f);
  EXPECT_EQ(ScriptVisEnergy(silence.data()), 0.0f);
  float levels[kScriptVisMaxBands];
  ScriptVisLevels(silence.data(), kScriptVisMaxBands, levels);
  for (float l : levels) EXPECT_EQ(l, 0.0f);
}

TEST(ScriptVisTest, FullScaleSineReachesLevelOneInItsBand) {
  const std::vector<float> sine = Sine(1000, 1.0);
  float levels[8];
  // The band edges grow by one factor, 300^(1/8) or about 2.04, so band 4 runs from about 693 to
  // 1413 Hz.
  ScriptVisLevels(sine.data(), 8, levels);
  // 1 kHz lies in band 4 of 8 (40 Hz .. 12 kHz, logarithmic).
  EXPECT_NEAR(levels[4], 1.0f, 0.02f);
  EXPECT_LT(levels[0], 0.5f);
  EXPECT_FLOAT_EQ(ScriptVisEnergy(sine.data()), 1.0f);
}

TEST(ScriptVisTest, TransformOfAnImpulseIsFlat) {
  std::vector<float> re(kScriptVisSamples, 0.0f), im(kScriptVisSamples, 0.0f);
  re[0] = 1;
  Fft512(re.data(), im.data());
  // An impulse at sample 0 gives 1 + 0i in each bin; the step of 37 picks odd and even bins across
  // the range.
  for (int i = 0; i < kScriptVisSamples; i += 37) {
    EXPECT_NEAR(re[i], 1.0f, 1e-5f);
    EXPECT_NEAR(im[i], 0.0f, 1e-5f);
  }
}

// Reads of the samples per frame: more bands than computed read again, fewer reuse the frame's.
TEST(ScriptVisTest, SamplesAreReadOncePerFrameUnlessMoreBandsAreAsked) {
  struct Case {
    const char* calls;
    int reads;
    const char* expected;
  } cases[] = {
      {"#engine.vis_levels(8), #engine.vis_levels(4), engine.vis_energy()", 1, "ok:8,4,"},
      {"#engine.vis_levels(4), #engine.vis_levels(8)", 2, "ok:4,8"},
  };
  for (const Case& c : cases) {
    // A new host for each case, so no levels are left over from the one before.
    LuaUiScriptHost host;
    int reads = 0;
    const std::vector<float> sine = Sine(1000, 0.5);
    host.SetVisSamplesFn([&](float* out, int count) {
      ++reads;
      std::copy(sine.begin(), sine.begin() + count, out);
      return count;
    });
    EXPECT_TRUE(scripttest::SummaryMatches(scripttest::Evaluate(host, c.calls), c.expected))
        << c.calls;
    EXPECT_EQ(reads, c.reads) << c.calls;
  }
}

TEST(ScriptVisTest, NothingPlayingGivesZeros) {
  LuaUiScriptHost host;
  host.SetVisSamplesFn([](float* out, int count) {
    // The filled buffer shows that the returned count of 0 decides, not the contents.
    std::fill(out, out + count, 0.7f);
    return 0;
  });
  EXPECT_EQ(
      scripttest::Evaluate(host, "engine.vis_energy(), table.concat(engine.vis_levels(3), ' ')"),
      "ok:0.0,0.0 0.0 0.0");
}

}  // namespace
