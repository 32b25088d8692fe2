// The vector gradient program on the OpenGL backend, checked on read-back pixels: colour fields,
// shapes, stroke, pattern, flow on the virtual clock, and the flat fallback of a failed program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "GlBackendFixture.h"
#include "foundation/AppDataDir.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"
#include "render/gpu/GlWindowSurface.h"

namespace ztest {
namespace gl_vector_shader_test {
namespace {

constexpr RenderColorF kRed{1, 0, 0, 1};
constexpr RenderColorF kWhite{1, 1, 1, 1};
constexpr RenderColorF kGreen{0, 1, 0, 1};
constexpr RenderColorF kBlue{0, 0, 1, 1};

int Channel(uint32_t pixel, int shift) { return static_cast<int>(pixel >> shift & 0xFF); }
int Alpha(uint32_t p) { return Channel(p, 24); }
int Red(uint32_t p) { return Channel(p, 16); }
int Green(uint32_t p) { return Channel(p, 8); }
int Blue(uint32_t p) { return Channel(p, 0); }

void ExpectPixel(uint32_t pixel, int a, int r, int g, int b, int tolerance = 2) {
  EXPECT_NEAR(Alpha(pixel), a, tolerance);
  EXPECT_NEAR(Red(pixel), r, tolerance);
  EXPECT_NEAR(Green(pixel), g, tolerance);
  EXPECT_NEAR(Blue(pixel), b, tolerance);
}

// Every fill point in one colour.
VectorGradientParams Flat(const RenderColorF& color) {
  VectorGradientParams p;
  p.fillColors.fill(color);
  return p;
}

class GlVectorShaderTest : public GlBackendTest {
 protected:
  void SetUp() override {
    zsys::SetDebugOutputSink([this](std::string_view s) { debug_ += s; });
  }
  void TearDown() override { zsys::SetDebugOutputSink(nullptr); }

  // One vector item over a scene and client of the given size.
  zgpu::HeadlessRenderTarget::Frame Draw(const VectorGradientParams& params, int32_t w, int32_t h) {
    WindowRenderScene scene;
    scene.Reset(w, h, 255);
    scene.FillVectorGradient({0, 0, static_cast<float>(w), static_cast<float>(h)}, params, nullptr);
    window_->SetClientSize(w, h);
    EXPECT_TRUE(Present(scene));
    return window_->LastFrame();
  }

  std::string debug_;
};

TEST_F(GlVectorShaderTest, ColourFieldsFollowTheirControlPoints) {
  // Point 0 red, the rest white: red at the bottom-left corner, white toward the others.
  VectorGradientParams corner = Flat(kWhite);
  corner.fillColors[0] = kRed;
  auto frame = Draw(corner, 60, 60);
  ExpectPixel(frame.Pixel(0, 59), 255, 255, 0, 0, 3);
  ExpectPixel(frame.Pixel(59, 0), 255, 255, 255, 255);
  ExpectPixel(frame.Pixel(0, 0), 255, 255, 255, 255);
  EXPECT_LT(Green(frame.Pixel(6, 53)), 200);
  EXPECT_GT(Green(frame.Pixel(6, 53)), Green(frame.Pixel(2, 57)));

  // One enabled point: its colour, unblended, as far as its weight reaches (a third of the
  // shape on each side); past that no point has weight and the fill is transparent.
  VectorGradientParams single = Flat(kWhite);
  single.fillEnabled.fill(false);
  single.fillEnabled[5] = true;
  single.fillColors[5] = kGreen;
  frame = Draw(single, 60, 60);
  for (auto [x, y] : {std::pair{20, 40}, {2, 58}, {38, 22}, {5, 30}, {35, 55}}) {
    ExpectPixel(frame.Pixel(x, y), 255, 0, 255, 0);
  }
  EXPECT_EQ(Alpha(frame.Pixel(55, 5)), 0);

  // No fill point enabled: a transparent fill; paint mode 1 keeps the stroke in its own colours.
  VectorGradientParams strokeOnly = Flat(kWhite);
  strokeOnly.fillEnabled.fill(false);
  strokeOnly.paintMode = 1;
  strokeOnly.strokeUsesFillColors = false;
  strokeOnly.strokeColors.fill(kBlue);
  strokeOnly.strokeWidth = 4;
  frame = Draw(strokeOnly, 60, 60);
  ExpectPixel(frame.Pixel(30, 30), 0, 0, 0, 0);
  ExpectPixel(frame.Pixel(1, 30), 255, 0, 0, 255);
  ExpectPixel(frame.Pixel(30, 58), 255, 0, 0, 255);
  ExpectPixel(frame.Pixel(8, 30), 0, 0, 0, 0);
}

TEST_F(GlVectorShaderTest, ShapesStrokesAndPatterns) {
  // An ellipse on 200 x 100 is a centred circle of diameter 100.
  VectorGradientParams circle = Flat(kRed);
  circle.ellipse = 1;
  auto frame = Draw(circle, 200, 100);
  for (auto [x, y] : {std::pair{100, 50}, {53, 50}, {146, 50}, {100, 3}, {100, 96}}) {
    ExpectPixel(frame.Pixel(x, y), 255, 255, 0, 0);
  }
  for (auto [x, y] : {std::pair{47, 50}, {153, 50}, {10, 50}, {60, 10}, {0, 0}}) {
    EXPECT_EQ(Alpha(frame.Pixel(x, y)), 0) << x << "," << y;
  }

  // A stroke wider than the smaller half size: in stroke-only mode the whole shape is border.
  VectorGradientParams wide = Flat(kGreen);
  wide.paintMode = 2;
  wide.strokeWidth = 80;
  frame = Draw(wide, 60, 40);
  ExpectPixel(frame.Pixel(2, 2), 255, 0, 255, 0);
  ExpectPixel(frame.Pixel(30, 20), 255, 0, 255, 0);

  // Dots of 8 with a gap of 4: centred every 12 units from 6 in, where they stay while the
  // colours flow.
  VectorGradientParams dots = Flat(kWhite);
  dots.pattern = 2;
  dots.dotSize = 8;
  dots.patternGap = 4;
  dots.fillFlow = true;
  dots.fillFlowStyle = 0;
  dots.fillColors[0] = kRed;
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  for (int step = 0; step < 2; ++step) {
    frame = Draw(dots, 96, 48);
    for (int cy : {6, 18, 30, 42}) {
      for (int cx : {6, 18, 30, 78, 90}) {
        EXPECT_EQ(Alpha(frame.Pixel(cx, cy)), 255) << cx << "," << cy;
        EXPECT_EQ(Alpha(frame.Pixel(cx + 2, cy - 2)), 255);
        EXPECT_EQ(Alpha(frame.Pixel(cx + 6, cy)), 0);
        EXPECT_EQ(Alpha(frame.Pixel(cx, cy + 6)), 0);
      }
    }
    clock.AdvanceMs(1700);
  }
}

TEST_F(GlVectorShaderTest, FlowsMoveOnTheVirtualClock) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  Backend();  // the program's time starts with the device

  // Scroll at speed 10 toward 0 degrees: 0.1 of the shape per second to the right, mirrored at
  // the left edge.
  VectorGradientParams scroll = Flat(kWhite);
  for (int i = 0; i < VectorGradientParams::kPointCount; ++i) {
    const float t = static_cast<float>(i % 4) / 3.0f;
    scroll.fillColors[i] = {t, 0.2f, 1 - t, 1};
  }
  scroll.fillFlow = true;
  scroll.fillFlowSpeed = 10;
  const auto before = Draw(scroll, 100, 20);
  clock.AdvanceMs(1000);
  const auto after = Draw(scroll, 100, 20);
  for (int x = 12; x < 85; x += 9) {
    SCOPED_TRACE(x);
    const uint32_t moved = before.Pixel(x, 10);
    ExpectPixel(after.Pixel(x + 10, 10), Alpha(moved), Red(moved), Green(moved), Blue(moved));
  }
  for (int x : {0, 3, 7}) {
    SCOPED_TRACE(x);
    const uint32_t mirrored = before.Pixel(9 - x, 10);
    ExpectPixel(after.Pixel(x, 10), Alpha(mirrored), Red(mirrored), Green(mirrored),
                Blue(mirrored));
  }
  EXPECT_GT(std::abs(Red(after.Pixel(50, 10)) - Red(before.Pixel(50, 10))), 10);

  // Drift moves the inner colours and keeps the four corners.
  VectorGradientParams drift = Flat(kWhite);
  for (int i = 0; i < VectorGradientParams::kPointCount; ++i) {
    drift.fillColors[i] = {(i * 5 % 16) / 15.0f, (i * 3 % 16) / 15.0f, (i % 2) * 1.0f, 1};
  }
  drift.fillFlow = true;
  drift.fillFlowStyle = 1;
  drift.fillFlowSpeed = 30;
  const auto still = Draw(drift, 90, 90);
  clock.AdvanceMs(700);
  const auto drifted = Draw(drift, 90, 90);
  for (auto [x, y] : {std::pair{0, 0}, {89, 0}, {0, 89}, {89, 89}}) {
    const uint32_t c = still.Pixel(x, y);
    ExpectPixel(drifted.Pixel(x, y), Alpha(c), Red(c), Green(c), Blue(c), 3);
  }
  const uint32_t a = still.Pixel(45, 45);
  const uint32_t b = drifted.Pixel(45, 45);
  EXPECT_GT(std::abs(Red(a) - Red(b)) + std::abs(Green(a) - Green(b)) + std::abs(Blue(a) - Blue(b)),
            10);
}

TEST_F(GlVectorShaderTest, EveryVariantOfTheProgramIsMadeAndDraws) {
  // Fill drift, a stroke field of its own, stroke drift: the six programs items choose from.
  struct Case {
    bool fillDrift, strokeField, strokeDrift;
  };
  const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false},
                        {true, true, false},   {false, true, true},  {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fillDrift << c.strokeField << c.strokeDrift);
    VectorGradientParams p = Flat(kRed);
    p.fillFlow = c.fillDrift;
    p.fillFlowStyle = 1;
    p.paintMode = 2;  // stroke only: its colour shows which field drew it
    p.strokeWidth = 3;
    p.strokeUsesFillColors = !c.strokeField;
    p.strokeColors.fill(kBlue);
    p.strokeFlow = c.strokeDrift;
    p.strokeFlowStyle = 1;
    const auto frame = Draw(p, 30, 30);
    if (c.strokeField) {
      ExpectPixel(frame.Pixel(1, 15), 255, 0, 0, 255);
    } else {
      ExpectPixel(frame.Pixel(1, 15), 255, 255, 0, 0);
    }
    EXPECT_EQ(Alpha(frame.Pixel(15, 15)), 0);
  }
  EXPECT_EQ(Device().vectorShaderState, 1);
  EXPECT_EQ(debug_.find("fallback"), std::string::npos) << debug_;
}

TEST_F(GlVectorShaderTest, AProgramThatFailsIsTriedOnceAndItemsDrawFlat) {
  RuntimeLog::Instance().Stop();
  TempDir data;
  ScopedEnv appData("LOCALAPPDATA", data.Str().c_str());
  ResetAppDataStateForTesting();
  ASSERT_TRUE(RuntimeLog::Instance().Start());
  Device().vectorPixelSource = "#version 450\nvoid main() { broken }";
  VectorGradientParams params = Flat(kWhite);
  params.fillEnabled[0] = false;
  params.fillColors[1] = kBlue;
  params.fillColors[15] = kRed;
  params.ellipse = 1;
  for (int frame = 0; frame < 2; ++frame) {
    // The second frame asks for another variant of the program: it is not tried either.
    params.fillFlow = frame == 1;
    params.fillFlowStyle = 1;
    const auto drawn = Draw(params, 40, 40);
    ExpectPixel(drawn.Pixel(20, 20), 255, 0, 0, 255);
    ExpectPixel(drawn.Pixel(20, 3), 255, 0, 0, 255);
    EXPECT_EQ(Alpha(drawn.Pixel(1, 1)), 0);
  }
  EXPECT_EQ(Device().vectorShaderState, 2);
  const std::string fallback = "Zelvo vector shader fallback: compile/create\n";
  EXPECT_NE(debug_.find(fallback), std::string::npos) << debug_;
  EXPECT_EQ(debug_.find(fallback), debug_.rfind(fallback));
  const std::string log = ReadFile(WideToUtf8(RuntimeLog::Instance().LogPath()));
  RuntimeLog::Instance().Stop();
  EXPECT_NE(log.find("ERROR DX11.vector shader compile/create failed; fallback to simple PS"),
            std::string::npos);
}

// A large shape is drawn as a ring along its edge and an inside without the stroke's field; its
// pixels equal those of the shape drawn in tiles too small for that, each with the whole program.
TEST_F(GlVectorShaderTest, AShapesInsideDrawnApartFromItsEdgeGivesTheSamePixels) {
  VectorGradientParams both = Flat(kWhite);
  both.fillColors[0] = kRed;
  both.fillColors[9] = kBlue;
  both.fillColors[14] = {0, 1, 0, 0.5f};
  both.paintMode = 1;
  both.strokeUsesFillColors = false;
  both.strokeColors.fill(kBlue);
  both.strokeColors[3] = kGreen;
  both.strokeWidth = 6;
  both.cornerRadius = 14;
  VectorGradientParams strokeOnly = both;
  strokeOnly.paintMode = 2;
  strokeOnly.strokeWidth = 3;
  strokeOnly.cornerRadius = 0;
  VectorGradientParams drifting = both;
  drifting.fillFlow = true;
  drifting.fillFlowStyle = 1;
  drifting.pattern = 2;
  struct Case {
    const char* name;
    VectorGradientParams params;
    int32_t clientWidth;
    int32_t clientHeight;
  };
  const Case cases[] = {{"fill and stroke", both, 240, 160},
                        {"one and a half times the scene", both, 360, 240},
                        {"stroke only", strokeOnly, 240, 160},
                        {"drifting fill in dots, wider than the scene", drifting, 300, 160}};
  zsys::VirtualClock clock;  // the drift stands still between the presents
  zsys::ScopedClock scoped(clock);
  constexpr float kTile = 20;  // scene units: at most 30 x 30 pixels
  const RenderRectF shape{10, 8, 230, 152};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->SetClientSize(c.clientWidth, c.clientHeight);
    surface_ = Backend().CreateWindowSurface(window_);
    auto* gl = dynamic_cast<GlWindowSurface*>(surface_.get());
    ASSERT_NE(gl, nullptr);
    const auto draw = [&](const RenderRectF* clip) {
      WindowRenderScene scene;
      scene.Reset(240, 160, 255);
      scene.FillRect({0, 0, 240, 160}, {0.1f, 0.2f, 0.3f, 1}, nullptr);
      scene.FillVectorGradient(shape, c.params, clip);
      EXPECT_TRUE(surface_->Present(scene, false));
      return window_->LastFrame();
    };
    const auto whole = draw(nullptr);
    EXPECT_EQ(gl->BandItems(), 1);
    const float sx = c.clientWidth / 240.0f;
    const float sy = c.clientHeight / 160.0f;
    int differing = 0;
    for (float top = 0; top < 160; top += kTile) {
      for (float left = 0; left < 240; left += kTile) {
        const RenderRectF clip{left, top, left + kTile, top + kTile};
        const auto tile = draw(&clip);
        EXPECT_EQ(gl->BandItems(), 0);
        for (int32_t y = static_cast<int32_t>(top * sy); y < (top + kTile) * sy; ++y) {
          for (int32_t x = static_cast<int32_t>(left * sx); x < (left + kTile) * sx; ++x) {
            if (tile.Pixel(x, y) == whole.Pixel(x, y)) continue;
            if (++differing < 4) ADD_FAILURE() << "pixel " << x << "," << y;
          }
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

// The fill's colours handed on by the vertex stage give the pixels the program gives reading them
// from the constants, as it does on a GPU without the varyings for them.
TEST_F(GlVectorShaderTest, FillColoursFromTheVertexStageGiveThePixelsOfTheConstants) {
  zsys::VirtualClock clock;  // both runs draw at the same times
  zsys::ScopedClock scoped(clock);
  VectorGradientParams field = Flat(kWhite);
  field.fillColors[0] = kRed;
  field.fillColors[5] = {0.3f, 0.7f, 0.1f, 0.6f};
  field.fillColors[9] = kBlue;
  field.fillEnabled[6] = false;
  VectorGradientParams stroked = field;
  stroked.paintMode = 1;
  stroked.strokeUsesFillColors = false;
  stroked.strokeColors.fill(kBlue);
  stroked.strokeWidth = 5;
  stroked.cornerRadius = 12;
  VectorGradientParams scrolling = stroked;
  scrolling.fillFlow = true;
  scrolling.fillFlowSpeed = 30;
  scrolling.fillFlowAngle = 30;
  scrolling.fillAlphaFollowsFlow = false;
  VectorGradientParams drifting = scrolling;
  drifting.fillFlowStyle = 1;
  drifting.pattern = 2;
  drifting.strokeFlow = true;
  drifting.strokeFlowStyle = 1;
  const VectorGradientParams shapes[] = {field, stroked, scrolling, drifting};
  const auto drawAll = [&](bool fromConstants) {
    surface_.reset();
    backend_.reset();
    if (fromConstants) Device().vectorVertexTried = true;
    std::vector<std::vector<uint8_t>> frames;
    for (const VectorGradientParams& p : shapes) {
      for (auto [w, h] : {std::pair{240, 160}, {361, 233}}) {
        window_->SetClientSize(w, h);
        surface_ = Backend().CreateWindowSurface(window_);
        clock.AdvanceMs(777);
        WindowRenderScene scene;
        scene.Reset(240, 160, 255);
        scene.FillRect({0, 0, 240, 160}, {0.1f, 0.2f, 0.3f, 1}, nullptr);
        scene.FillVectorGradient({10.5f, 8, 230, 151.25f}, p, nullptr);
        EXPECT_TRUE(surface_->Present(scene, false));
        frames.push_back(window_->LastFrame().bgra);
      }
    }
    EXPECT_EQ(static_cast<bool>(Device().vectorVertex), !fromConstants);
    return frames;
  };
  const auto handed = drawAll(false);
  const auto read = drawAll(true);
  ASSERT_EQ(handed.size(), read.size());
  for (size_t i = 0; i < handed.size(); ++i) EXPECT_TRUE(handed[i] == read[i]) << i;
  EXPECT_EQ(debug_.find("fallback"), std::string::npos) << debug_;
}

}  // namespace
}  // namespace gl_vector_shader_test
}  // namespace ztest
