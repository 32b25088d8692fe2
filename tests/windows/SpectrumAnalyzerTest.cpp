/*
 * Checks the spectrum display from band edges to painted rectangles, with synthetic samples
 * instead of real audio. Pure tones have a known place and strength, noise fills the bands, and
 * silence shows how old levels decay. The plain tests read the layout, levels and peaks that
 * `Analyze` leaves behind, while the fixture tests call the painters and read the rectangles back
 * from the scene. An analyzer keeps its levels between calls, so the order of calls within a test
 * matters, and a test that needs a clean start makes a new analyzer.
 */
#include "windows/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <set>

#include "render/PainterFixture.h"

namespace {

constexpr double kRate = 48000;

// At `kRate`, 1000 Hz repeats every 48 samples. The amplitude is relative to a full scale of 1, so
// 0.1 is -20 dB.
std::array<float, kSpectrumPoints> Tone(double hz, float amplitude) {
  std::array<float, kSpectrumPoints> s{};
  for (int32_t j = 0; j < kSpectrumPoints; ++j) {
    s[j] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * j / kRate));
  }
  return s;
}

// Loud white noise: every band has a level.
std::array<float, kSpectrumPoints> Noise() {
  std::array<float, kSpectrumPoints> s{};
  uint32_t seed = 12345;
  for (float& x : s) {
    // The fixed seed and the wrap-around of unsigned arithmetic give the same noise on every run.
    // The top 24 bits fit a float exactly and map to -1 up to, but not including, 1.
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
  }
  return s;
}

// All bar rectangles of the scene's one batch.
const std::vector<SceneRectInstance>* Batch(const WindowRenderScene& scene) {
  // Returns the first item that has rectangles, or null if none has. The pointer leads into the
  // scene, so fetch it again after a `Reset` or another paint.
  for (const SceneItem& item : scene.items) {
    if (!item.rects.empty()) return &item.rects;
  }
  return nullptr;
}

TEST(SpectrumBands, EdgesFollowThreeLogSegments) {
  struct Case {
    double t, rate, hz;
  } const kCases[] = {
      {-1, kRate, 30},   {0, kRate, 30},     {0.15, kRate, 200}, {0.7, kRate, 3500},
      {1, kRate, 16000}, {1, 22050, 9922.5}, {2, kRate, 16000},  {0.075, kRate, std::sqrt(6000.0)},
      {1, 0, 16000},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(SpectrumBandFrequency(c.t, c.rate), c.hz, 1e-6 * c.hz) << c.t << " " << c.rate;
  }
}

TEST(SpectrumAnalyzer, GeometryAndBandCount) {
  SpectrumAnalyzer a;
  const auto tone = Tone(1000, 0.1f);
  SpectrumLayout l;
  SkinRoleVisual v;
  v.barWidth = 12;
  ASSERT_TRUE(a.Analyze(100, 40, &v, {tone.data(), kSpectrumPoints, kRate}, l));
  EXPECT_EQ(l.barPitch, 14);
  EXPECT_EQ(l.barWidth, 12);
  EXPECT_EQ(l.bandCount, 12);  // 7 wanted, at least 12
  EXPECT_EQ(l.blockHeight, 4);
  EXPECT_EQ(l.blockGap, 1);
  EXPECT_EQ(l.blockPitch, 5);
  EXPECT_EQ(l.blocksPerBar, 8);  // (1 + 39) / 5
  EXPECT_FALSE(l.solid);
  EXPECT_GE(l.energy, 0.02f);
  EXPECT_LE(l.energy, 0.98f);

  v.barStyle = 1;
  v.barWidth = 1;
  // 5000 / 4 would be 1250 bars, so this reaches the upper limit of 256. The solid style counts
  // single pixels as blocks, hence 40 for a height of 40.
  ASSERT_TRUE(a.Analyze(5000, 40, &v, {tone.data(), kSpectrumPoints, kRate}, l));
  EXPECT_EQ(l.barPitch, 4);
  EXPECT_EQ(l.barWidth, 1);
  EXPECT_EQ(l.bandCount, 256);
  EXPECT_TRUE(l.solid);
  EXPECT_EQ(l.blocksPerBar, 40);
  EXPECT_EQ(l.blockPitch, 1);

  // Too small, or no samples: nothing to draw.
  EXPECT_FALSE(a.Analyze(31, 40, &v, {tone.data(), kSpectrumPoints, kRate}, l));
  EXPECT_FALSE(a.Analyze(100, 7, &v, {tone.data(), kSpectrumPoints, kRate}, l));
  EXPECT_FALSE(a.Analyze(100, 40, &v, {tone.data(), 0, kRate}, l));
}

TEST(SpectrumAnalyzer, SilenceGivesZeroAndAToneLandsInItsBand) {
  SpectrumAnalyzer a;
  const std::array<float, kSpectrumPoints> silence{};
  SpectrumLayout l;
  ASSERT_TRUE(a.Analyze(14 * 40, 40, nullptr, {silence.data(), kSpectrumPoints, kRate}, l));
  for (float level : a.Levels()) EXPECT_EQ(level, 0.0f);
  for (float peak : a.Peaks()) EXPECT_EQ(peak, 0.0f);

  const auto tone = Tone(1000, 0.1f);
  ASSERT_TRUE(a.Analyze(100, 40, nullptr, {tone.data(), kSpectrumPoints, kRate}, l));
  ASSERT_EQ(l.bandCount, 12);
  const auto& levels = a.Levels();
  // Only the first 12 entries belong to this layout; the search must not run into those beyond the
  // band count.
  const int32_t best =
      static_cast<int32_t>(std::max_element(levels.begin(), levels.begin() + 12) - levels.begin());
  // Band `best` spans the edges best / 12 to (best + 1) / 12. For 1000 Hz that is band 5, from
  // about 801 to 1236 Hz.
  EXPECT_LE(SpectrumBandFrequency(static_cast<double>(best) / 12, kRate), 1000.0);
  EXPECT_GT(SpectrumBandFrequency(static_cast<double>(best + 1) / 12, kRate), 1000.0);
  EXPECT_GT(levels[best], 0.5f);  // -20 dB of full scale within the 54 dB range
  EXPECT_LT(levels[best], 1.0f);

  // Silence afterwards: levels fall by 0.78, peaks by 0.025 per frame.
  const float level = levels[best];
  const float peak = a.Peaks()[best];
  // The wider layout has 40 bands, yet the old level is still found at the same index: decay goes
  // by index, not by frequency.
  ASSERT_TRUE(a.Analyze(14 * 40, 40, nullptr, {silence.data(), kSpectrumPoints, kRate}, l));
  ASSERT_EQ(l.bandCount, 40);
  EXPECT_FLOAT_EQ(a.Levels()[best], level * 0.78f);
  EXPECT_FLOAT_EQ(a.Peaks()[best], peak - 0.025f);

  // Bands that drop out of the count halve, then vanish below 0.01.
  const float dropped = a.Levels()[30];
  ASSERT_TRUE(a.Analyze(100, 40, nullptr, {silence.data(), kSpectrumPoints, kRate}, l));
  EXPECT_FLOAT_EQ(a.Levels()[30], dropped >= 0.02f ? dropped * 0.5f : 0.0f);
}

// Each test gets its own fixture and so a fresh scene; a second paint within a test needs
// `scene.Reset` first, or the old rectangles would be counted too.
class SpectrumPaintTest : public ztest::PainterTest {};

TEST_F(SpectrumPaintTest, DrawsTheBarsThatFitAsOneBatch) {
  SpectrumAnalyzer a;
  SkinRoleVisual v;
  v.barWidth = 12;
  const auto noise = Noise();
  ASSERT_TRUE(a.Paint(scene, {10, 10, 110, 50}, nullptr, 0x0000FF, 0x0000FF, &v,
                      {noise.data(), kSpectrumPoints, kRate}));
  const auto* rects = Batch(scene);
  ASSERT_NE(rects, nullptr);
  // Blocks stacked in one bar share their centre, so the set's size is the number of bars.
  std::set<float> xs;
  std::set<uint32_t> colours;
  for (const SceneRectInstance& r : *rects) {
    xs.insert(r.centerX);
    EXPECT_EQ(r.halfWidth, 6.0f);
    EXPECT_EQ(r.halfHeight, 2.0f);
    EXPECT_LE(r.centerY + r.halfHeight, 50.0f);
  }
  EXPECT_EQ(xs.size(), 7u);  // 7 of the 12 bands fit in 100 px
  EXPECT_EQ(*xs.begin(), 16.0f);
  // The seventh bar is centred at 100 and ends at 106; an eighth would end at 120, past the right
  // edge at 110.
  EXPECT_EQ(*xs.rbegin(), 16.0f + 6 * 14);

  // Solid style: one bar and one peak rectangle per band at most.
  scene.Reset(400, 300, 255);
  v.barStyle = 1;
  ASSERT_TRUE(a.Paint(scene, {10, 10, 110, 50}, nullptr, 0x0000FF, 0x00FF00, &v,
                      {noise.data(), kSpectrumPoints, kRate}));
  ASSERT_NE(Batch(scene), nullptr);
  EXPECT_LE(Batch(scene)->size(), 14u);
}

TEST_F(SpectrumPaintTest, EqualColoursShareOneColourAndEdgesFadeOtherwise) {
  const auto noise = Noise();
  SkinRoleVisual v;
  v.barStyle = 1;
  v.barWidth = 2;
  SpectrumAnalyzer a;
  ASSERT_TRUE(a.Paint(scene, {0, 0, 200, 60}, nullptr, 0x204060, 0x204060, &v,
                      {noise.data(), kSpectrumPoints, kRate}));
  const RenderColorF base = MakePremultipliedColor(0x204060, 255);
  // Colours are 0x00BBGGRR. A peak is the base moved 22% towards white and rounded: red 0x60 (96)
  // becomes 131.
  const RenderColorF peak =
      MakePremultipliedColor(static_cast<uint32_t>(int((255 - 0x60) * 0.22 + 0x60 + 0.5)) |
                                 static_cast<uint32_t>(int((255 - 0x40) * 0.22 + 0x40 + 0.5)) << 8 |
                                 static_cast<uint32_t>(int((255 - 0x20) * 0.22 + 0x20 + 0.5)) << 16,
                             255);
  ASSERT_NE(Batch(scene), nullptr);
  for (const SceneRectInstance& r : *Batch(scene)) {
    const bool isBase = r.color.r == base.r && r.color.g == base.g && r.color.b == base.b;
    const bool isPeak = r.color.r == peak.r && r.color.g == peak.g && r.color.b == peak.b;
    EXPECT_TRUE(isBase || isPeak);
  }

  // Base red, edge blue: the outermost bar and its peak take the edge colour.
  scene.Reset(400, 300, 255);
  // A new analyzer, so that no levels carry over from the first paint.
  SpectrumAnalyzer b;
  ASSERT_TRUE(b.Paint(scene, {0, 0, 200, 60}, nullptr, 0x0000FF, 0xFF0000, &v,
                      {noise.data(), kSpectrumPoints, kRate}));
  ASSERT_NE(Batch(scene), nullptr);
  int outermost = 0;
  for (const SceneRectInstance& r : *Batch(scene)) {
    // Bars are 2 px wide and start at x = 0, so the outermost one has its centre at 1.
    if (r.centerX != 1.0f) continue;
    ++outermost;
    EXPECT_FLOAT_EQ(r.color.b, 1.0f);
    // The bar itself has no red; its peak, lifted 22% towards white, has about 0.22.
    EXPECT_LT(r.color.r, 0.25f);
  }
  // Without this the test would pass even if no rectangle matched the centre above.
  EXPECT_GT(outermost, 0);
}

TEST_F(SpectrumPaintTest, MainVisDrawsBackgroundAndBarsOnlyWhilePlaying) {
  SkinRoleVisual& vis = Add("main.vis", SkinVisualKind::Decoration, 200, 60);
  vis.hasListBg = true;
  vis.listBg = 0x101010;
  SpectrumAnalyzer a;
  const auto tone = Tone(1000, 0.5f);
  const SpectrumSamples input{tone.data(), kSpectrumPoints, kRate};
  const RenderRect rect{0, 0, 200, 60};

  // The first flag says that the effect script has claimed the role, the second that music is
  // playing. The claim wins even while playing, and as it leaves the scene empty, the next call
  // needs no reset.
  PaintMainVisRole(a, scene, runtime, vis, rect, nullptr, true, true, input);
  EXPECT_TRUE(scene.items.empty());  // claimed by the effect script

  PaintMainVisRole(a, scene, runtime, vis, rect, nullptr, false, false, input);
  ASSERT_EQ(scene.items.size(), 1u);  // stopped: the background only
  EXPECT_EQ(Batch(scene), nullptr);

  scene.Reset(400, 300, 255);
  PaintMainVisRole(a, scene, runtime, vis, rect, nullptr, false, true, input);
  EXPECT_NE(Batch(scene), nullptr);
}

}  // namespace
