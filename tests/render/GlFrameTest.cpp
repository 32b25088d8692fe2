// Frames read back from the GPU backend against the CPU reference renderer, off antialiased edges.

#include <gtest/gtest.h>

#include "GlBackendFixture.h"
#include "render/SceneFootprint.h"
#include "render/gpu/GlWindowSurface.h"
#include "support/CpuReferenceRenderer.h"

namespace ztest {
namespace {

constexpr RenderColorF kRed{0.8f, 0.1f, 0.1f, 0.8f};
constexpr RenderColorF kBlue{0, 0.2f, 0.6f, 0.6f};

// A 16x16 image of four coloured quadrants with a gradient, premultiplied.
std::shared_ptr<PixelImage> Quadrants() {
  return MakeImage(16, 16, [](int32_t x, int32_t y) -> uint32_t {
    const uint32_t a = x < 8 ? 255 : 160;
    const uint32_t r = (y < 8 ? 200u : 40u) * a / 255;
    const uint32_t g = static_cast<uint32_t>(x * 15) * a / 255;
    const uint32_t b = (y < 8 ? 30u : 220u) * a / 255;
    return a << 24 | r << 16 | g << 8 | b;
  });
}

class GlFrameTest : public GlBackendTest {
 protected:
  // Presents the scene into a client of the given size and compares it with the reference.
  void ExpectMatchesReference(const WindowRenderScene& scene, int32_t cw, int32_t ch,
                              int minCompared) {
    window_->SetClientSize(cw, ch);
    ASSERT_TRUE(Present(scene));
    const auto frame = window_->LastFrame();
    ASSERT_EQ(frame.width, cw);
    ASSERT_EQ(frame.height, ch);
    const ReferenceFrame ref = RenderReference(scene, cw, ch);
    const FrameDiff diff = CompareFrames(ref, frame.bgra.data(), cw * 4);
    EXPECT_EQ(diff.mismatched, 0) << diff.firstMismatches;
    EXPECT_GE(diff.compared, minCompared);
  }

  uint32_t At(int32_t x, int32_t y) { return window_->LastFrame().Pixel(x, y); }

  // Presents the scene with what changed since the frame shown, whose footprint it then takes.
  void PresentChanges(const WindowRenderScene& scene, SceneFootprint& shown) {
    SceneFootprint next;
    scene.TakeFootprint(&next);
    SceneDamage damage;
    damage.whole = DiffSceneFootprints(shown, next, &damage.rects, &damage.settled);
    damage.footprint = &next;
    ASSERT_TRUE(surface_->Present(scene, false, damage));
    std::swap(shown, next);
  }

  // The window's last frame against the scene drawn whole on a surface of its own.
  void ExpectEqualsWholeFrame(const WindowRenderScene& scene) {
    const auto& last = window_->LastFrame();
    auto fresh = std::make_shared<zgpu::HeadlessRenderTarget>(last.width, last.height);
    std::unique_ptr<IWindowRenderSurface> whole = Backend().CreateWindowSurface(fresh);
    ASSERT_TRUE(whole && whole->Present(scene, false));
    EXPECT_TRUE(last.bgra == fresh->LastFrame().bgra);
  }
};

TEST_F(GlFrameTest, FillsImagesAndScalingMatchTheReference) {
  auto image = Quadrants();
  const SceneImageRef ref = SceneImageRef::From(image);
  struct Case {
    const char* name;
    int32_t sw, sh, cw, ch;
    bool point;
    float rotation;
  };
  const Case cases[] = {
      {"fills and linear image 1:1", 64, 48, 64, 48, false, 0},
      {"point image", 64, 48, 64, 48, true, 0},
      {"scene 400x300 in 800x600", 400, 300, 800, 600, false, 0},
      {"rotation 30", 64, 48, 64, 48, false, 30},
      {"rotation 90 point", 64, 48, 64, 48, true, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRenderScene scene;
    scene.Reset(c.sw, c.sh, 255);
    scene.FillRect({2, 2, c.sw - 2.0f, c.sh - 2.0f}, kBlue, nullptr);
    scene.FillRect({5, 6, 30, 20}, kRed, nullptr);
    scene.DrawImage(ref, {12, 10, 44, 42}, nullptr, 1, c.rotation, nullptr, c.point,
                    MaskShape::None, 0, 0);
    const RenderRectF source{4, 4, 12, 12};
    scene.DrawImage(ref, {40, 4, 56, 20}, &source, 0.5f, 0, nullptr, c.point, MaskShape::None, 0,
                    0);
    ExpectMatchesReference(scene, c.cw, c.ch, c.cw * c.ch / 2);
  }
}

TEST_F(GlFrameTest, AWindowBeyondTheGpuLimitIsDrawnWholeIntoTheLargestTarget) {
  // A 40000-pixel-wide window: the frame is clamped to the GPU's limit instead of failing, and
  // still shows the whole scene (its left and right halves keep their colours).
  constexpr int32_t kWide = 40000;
  constexpr int32_t kHigh = 8;
  WindowRenderScene scene;
  scene.Reset(kWide, kHigh, 255);
  scene.FillRect({0, 0, kWide / 2.0f, kHigh}, {1, 0, 0, 1}, nullptr);
  scene.FillRect({kWide / 2.0f, 0, kWide, kHigh}, {0, 0, 1, 1}, nullptr);
  window_->SetClientSize(kWide, kHigh);
  ASSERT_TRUE(Present(scene));
  const int32_t limit = Device().pipeline.maxTargetSide;
  ASSERT_LT(limit, kWide);
  const auto frame = window_->LastFrame();
  EXPECT_EQ(frame.width, limit);
  EXPECT_EQ(frame.height, kHigh);
  EXPECT_EQ(At(2, 4), 0xFFFF0000u);
  EXPECT_EQ(At(limit - 3, 4), 0xFF0000FFu);
}

TEST_F(GlFrameTest, MasksCutTheirShapes) {
  auto white = MakeImage(8, 8, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  const SceneImageRef ref = SceneImageRef::From(white);
  struct Case {
    const char* name;
    MaskShape mask;
    float v1, v2;
    float w, h;
  };
  const Case cases[] = {
      {"circle", MaskShape::Circle, 0, 0, 40, 40},
      {"stadium: radius clamped to the half size", MaskShape::RoundedRect, 100, 0, 48, 24},
      {"rounded rectangle", MaskShape::RoundedRect, 8, 0, 48, 32},
      {"sector start 0 sweep 90", MaskShape::Sector, 0, 90, 40, 40},
      {"sector sweep 0", MaskShape::Sector, 0, 0, 40, 40},
      {"sector sweep 360", MaskShape::Sector, 0, 360, 40, 40},
  };
  // The start links the programs without a mask; a masked one is linked for its first item.
  const GlPipeline& pipeline = Device().pipeline;
  for (const bool textured : {false, true}) {
    EXPECT_TRUE(pipeline.MainProgramLinked(textured, 0));
    for (const MaskShape m : {MaskShape::Circle, MaskShape::RoundedRect, MaskShape::Sector})
      EXPECT_FALSE(pipeline.MainProgramLinked(textured, static_cast<int>(m)));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRenderScene scene;
    scene.Reset(64, 64, 255);
    scene.DrawImage(ref, {32 - c.w / 2, 32 - c.h / 2, 32 + c.w / 2, 32 + c.h / 2}, nullptr, 1, 0,
                    nullptr, false, c.mask, c.v1, c.v2);
    ExpectMatchesReference(scene, 64, 64, 2000);
  }
  // The quarter sector is the upper-right quarter only.
  WindowRenderScene scene;
  scene.Reset(64, 64, 255);
  scene.DrawImage(ref, {12, 12, 52, 52}, nullptr, 1, 0, nullptr, false, MaskShape::Sector, 0, 90);
  ASSERT_TRUE(Present(scene));
  EXPECT_EQ(At(42, 22), 0xFFFFFFFFu);
  EXPECT_EQ(At(22, 22), 0u);
  EXPECT_EQ(At(42, 42), 0u);
  EXPECT_EQ(At(22, 42), 0u);
  for (const MaskShape m : {MaskShape::Circle, MaskShape::RoundedRect, MaskShape::Sector}) {
    EXPECT_TRUE(pipeline.MainProgramLinked(true, static_cast<int>(m)));
    EXPECT_FALSE(pipeline.MainProgramLinked(false, static_cast<int>(m)));
  }
}

TEST_F(GlFrameTest, OpacityCornersAndOverlayMatchTheReference) {
  WindowRenderScene scene;
  scene.Reset(400, 300, 128);
  scene.cornerRadius = 8;
  scene.FillRect({0, 0, 400, 300}, {0.2f, 0.4f, 0.6f, 1}, nullptr);
  scene.AddTriangle(20, 20, 180, 40, 60, 200, {1, 0.5f, 0, 0.5f});
  scene.dots.push_back({250, 150, 20, {0, 1, 0, 0.75f}});
  scene.dots.push_back({300, 60, 0, {1, 1, 1, 1}});
  // The triangle and dot programs are linked for the first frame that has them.
  const GlPipeline& pipeline = Device().pipeline;
  EXPECT_FALSE(pipeline.triangleProgram.Linked());
  EXPECT_FALSE(pipeline.dotProgram.Linked());
  ExpectMatchesReference(scene, 800, 600, 800 * 600 * 9 / 10);
  EXPECT_TRUE(pipeline.triangleProgram.Linked());
  EXPECT_TRUE(pipeline.dotProgram.Linked());
  EXPECT_FALSE(pipeline.rectProgram.Linked());
  // Radius 8 at twice the scene size gives 16-pixel corners.
  EXPECT_EQ(At(1, 1), 0u);
  EXPECT_EQ(At(3, 3) >> 24, 0u);  // inside an 8-pixel corner, outside a 16-pixel one
  EXPECT_EQ(At(5, 5) >> 24, 128u);
  EXPECT_EQ(At(16, 1) >> 24, 128u);
  EXPECT_EQ(At(1, 16) >> 24, 128u);
}

TEST_F(GlFrameTest, AClipOutsideSkipsOnlyItsItem) {
  WindowRenderScene scene;
  scene.Reset(64, 64, 255);
  const RenderRectF outside{70, 70, 90, 90};
  scene.FillRect({0, 0, 64, 64}, kRed, &outside);
  const RenderRectF inside{8, 8, 24, 24};
  scene.FillRect({0, 0, 64, 64}, kBlue, &inside);
  scene.FillRects({{40, 40, 8, 4, kRed}, {20, 50, 3, 3, kBlue}}, nullptr);
  ExpectMatchesReference(scene, 64, 64, 3500);
  EXPECT_EQ(At(4, 4), 0u);
  EXPECT_NE(At(16, 16), 0u);
}

TEST_F(GlFrameTest, ACoverageMaskWithinHalfAPixelIsPointSampledOnWholePixels) {
  auto mask = std::make_shared<PixelImage>(MemCategory::UiNode, "test.mask");
  ASSERT_TRUE(mask->Allocate(12, 10));
  mask->format = PixelImageFormat::Coverage8;
  mask->stride = 12;
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 12; ++x) mask->pixels[y * 12 + x] = (x + y) % 2 ? 255 : 40;
  }
  WindowRenderScene scene;
  scene.Reset(64, 64, 255);
  // 0.3 px off the grid and 0.2 px larger: still drawn crisp at whole pixels.
  scene.DrawTintedImage(SceneImageRef::From(mask), {10.3f, 20.4f, 22.5f, 30.4f}, {1, 1, 1, 1},
                        nullptr, false);
  ExpectMatchesReference(scene, 64, 64, 3500);
  EXPECT_EQ(At(10, 20), 0x28282828u);
  EXPECT_EQ(At(11, 20), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace ztest

namespace ztest {
namespace {

// Two frames of a window with rounded corners, a scaled client, an image and an overlay dot;
// the second moves one small square and the dot.
void DamageFrame(WindowRenderScene& s, const SceneImageRef& image, float squareX, float dotX) {
  s.Reset(200, 120, 255);
  s.cornerRadius = 10;
  s.BeginRole("main.window");
  s.FillRect({0, 0, 200, 120}, {0.1f, 0.3f, 0.5f, 1}, nullptr);
  s.DrawImage(image, {150, 2, 198, 50}, nullptr, 1, 0, nullptr, false, MaskShape::None, 0, 0);
  s.BeginRole("main.seek");
  s.FillRect({10, 100, 190, 104}, kBlue, nullptr);
  s.FillRect({squareX, 96, squareX + 12, 108}, kRed, nullptr);
  s.dots.push_back({dotX, 30, 6, {0, 1, 0, 0.75f}});
}

TEST_F(GlFrameTest, ADamagedFrameRedrawsOnlyItsRectanglesAndEqualsAWholeOne) {
  auto image = Quadrants();
  const SceneImageRef ref = SceneImageRef::From(image);
  WindowRenderScene first;
  DamageFrame(first, ref, 20, 40);
  WindowRenderScene second;
  DamageFrame(second, ref, 180, 60);  // the square reaches the rounded corner's row
  auto fresh = std::make_shared<zgpu::HeadlessRenderTarget>(300, 180);
  std::unique_ptr<IWindowRenderSurface> whole = Backend().CreateWindowSurface(fresh);
  ASSERT_TRUE(whole && whole->Present(second, false));
  const auto reference = fresh->LastFrame();
  ASSERT_TRUE(reference.damage.empty());

  // Read back into a copy of the surface's own, or into the window's image: one that kept the
  // first frame, or one that lost it in between (then the whole frame goes into it).
  struct Case {
    const char* name;
    bool offerImage;
    bool loseImage;
  };
  const Case cases[] = {
      {"own copy", false, false}, {"window image", true, false}, {"lost image", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_ = std::make_shared<zgpu::HeadlessRenderTarget>(300, 180);  // the scene at 1.5x
    surface_.reset();
    if (c.offerImage) window_->OfferImage();
    ASSERT_TRUE(Present(first));
    if (c.loseImage) window_->LoseImage();
    SceneFootprint a;
    SceneFootprint b;
    first.TakeFootprint(&a);
    second.TakeFootprint(&b);
    SceneDamage damage;
    damage.whole = DiffSceneFootprints(a, b, &damage.rects);
    ASSERT_FALSE(damage.whole);
    ASSERT_TRUE(surface_->Present(second, false, damage));
    const auto partial = window_->LastFrame();
    EXPECT_EQ(partial.inImage, c.offerImage);
    ASSERT_FALSE(partial.damage.empty());
    int64_t damaged = 0;
    for (const zgpu::FrameRect& r : partial.damage) {
      damaged += int64_t{r.right - r.left} * (r.bottom - r.top);
    }
    EXPECT_LT(damaged, 300 * 180 / 4);
    EXPECT_TRUE(partial.bgra == reference.bgra);
  }

  // Nothing changed: nothing is drawn or handed over.
  const int before = window_->FramesTaken();
  SceneDamage none;
  none.whole = false;
  ASSERT_TRUE(surface_->Present(second, false, none));
  EXPECT_EQ(window_->FramesTaken(), before);
}

}  // namespace
}  // namespace ztest

namespace ztest {
namespace {

// A window with a panel holding an image and bars, and a mark elsewhere that moves.
struct BarsFrame {
  float bars[3];
  float imageOpacity;
  float markX;
};

void DrawBarsFrame(WindowRenderScene& s, const SceneImageRef& image, const BarsFrame& f) {
  s.Reset(240, 140, 255);
  s.cornerRadius = 8;
  s.BeginRole("main.window");
  s.FillRect({0, 0, 240, 140}, {0.1f, 0.1f, 0.12f, 1}, nullptr);
  s.BeginRole("main.mark");
  s.FillRect({f.markX, 10, f.markX + 20, 20}, kRed, nullptr);
  s.BeginRole("main.panel");
  s.FillRect({120, 40, 220, 120}, {0.2f, 0.3f, 0.2f, 1}, nullptr);
  s.DrawImage(image, {140, 60, 200, 110}, nullptr, f.imageOpacity, 0, nullptr, false,
              MaskShape::None, 0, 0);
  s.BeginRole("main.vis");
  for (int i = 0; i < 3; ++i) {
    const float x = 150 + i * 12.0f;
    s.FillRect({x, 110 - f.bars[i], x + 8, 110}, kBlue, nullptr);
  }
}

TEST_F(GlFrameTest, BoxesUnderChangingBarsStartFromTheBackdropAndEqualWholeFrames) {
  auto image = Quadrants();
  const SceneImageRef ref = SceneImageRef::From(image);
  window_->SetClientSize(360, 210);  // 1.5 times the scene
  struct Step {
    BarsFrame frame;
    int minBackdropBoxes;
    int maxBackdropBoxes;
  };
  const Step steps[] = {
      {{{10, 20, 30}, 0.5f, 10}, 0, 0},  // whole
      {{{12, 25, 28}, 0.5f, 10}, 0, 0},  // the backdrop under the bars is made
      {{{15, 22, 40}, 0.5f, 10}, 1, 3},  // and taken
      {{{9, 30, 35}, 0.5f, 40}, 1, 3},   // beside a box elsewhere
      {{{9, 31, 35}, 0.8f, 40}, 0, 0},   // the image under the bars changed
      {{{20, 31, 35}, 0.8f, 40}, 0, 9},  // drawn right whatever backdrop remains
      {{{21, 33, 12}, 0.8f, 40}, 0, 9},
  };
  surface_ = Backend().CreateWindowSurface(window_);
  auto* gl = dynamic_cast<GlWindowSurface*>(surface_.get());
  ASSERT_NE(gl, nullptr);
  SceneFootprint shown;
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    WindowRenderScene scene;
    DrawBarsFrame(scene, ref, steps[i].frame);
    ASSERT_NO_FATAL_FAILURE(PresentChanges(scene, shown));
    EXPECT_GE(gl->BackdropBoxes(), steps[i].minBackdropBoxes);
    EXPECT_LE(gl->BackdropBoxes(), steps[i].maxBackdropBoxes);
    ExpectEqualsWholeFrame(scene);
  }
}

}  // namespace
}  // namespace ztest

namespace ztest {
namespace {

// A slider whose fill is the part of a stretched image left of the value, as the slider painter
// cuts it: the image's mapping stays while the part grows and shrinks.
void DrawFillFrame(WindowRenderScene& s, const SceneImageRef& image, int32_t fill) {
  s.Reset(200, 60, 255);
  s.BeginRole("main.window");
  s.FillRect({0, 0, 200, 60}, {0.1f, 0.1f, 0.12f, 1}, nullptr);
  s.BeginRole("main.seek");
  s.FillRect({20, 20, 140, 36}, {0.3f, 0.3f, 0.3f, 1}, nullptr);
  const float along = static_cast<float>(fill) * static_cast<float>(image.width) / 120.0f;
  const RenderRectF source{0, 0, along, static_cast<float>(image.height)};
  s.DrawImage(image, {20, 20, 20.0f + static_cast<float>(fill), 36}, &source, 1, 0, nullptr, false,
              MaskShape::None, 0, 0);
}

TEST_F(GlFrameTest, AGrowingOrShrinkingFillRedrawsOnlyTheStripBetweenItsEdges) {
  auto image = Quadrants();
  const SceneImageRef ref = SceneImageRef::From(image);
  window_->SetClientSize(300, 90);  // 1.5 times the scene
  surface_ = Backend().CreateWindowSurface(window_);
  // The fill's width a frame, and at most how many pixels that frame may hand over (0: any).
  // A step of a few logical pixels touches a strip of about 15 x 27 pixels, where drawing both
  // fills again would touch some 150 x 27.
  struct Step {
    int32_t fill;
    int64_t maxPixels;
  };
  const Step steps[] = {{90, 0},   {92, 0}, {94, 600}, {97, 600},
                        {99, 600}, {60, 0}, {61, 600}, {120, 0}};
  SceneFootprint shown;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.fill);
    WindowRenderScene scene;
    DrawFillFrame(scene, ref, step.fill);
    ASSERT_NO_FATAL_FAILURE(PresentChanges(scene, shown));
    if (step.maxPixels > 0) {
      int64_t pixels = 0;
      for (const zgpu::FrameRect& r : window_->LastFrame().damage)
        pixels += int64_t{r.right - r.left} * (r.bottom - r.top);
      EXPECT_GT(pixels, 0);
      EXPECT_LE(pixels, step.maxPixels);
    }
    ExpectEqualsWholeFrame(scene);
  }
}

}  // namespace
}  // namespace ztest

namespace ztest {
namespace {

// A list window: a shaded background over the whole window with a stroke, then rows that all
// change when a new list comes.
void DrawListFrame(WindowRenderScene& s, const RenderColorF& corner, int listSeed, float mark) {
  s.Reset(300, 200, 255);
  s.BeginRole("playlist.window");
  VectorGradientParams back;
  back.fillColors.fill({0.1f, 0.12f, 0.2f, 1});
  back.fillColors[0] = corner;
  back.paintMode = 2;
  back.strokeUsesFillColors = false;
  back.strokeColors.fill({0.6f, 0.6f, 0.7f, 1});
  back.strokeWidth = 3;
  s.FillVectorGradient({0, 0, 300, 200}, back, nullptr);
  s.BeginRole("playlist.list");
  for (int i = 0; i < 12; ++i) {
    const float y = 20 + i * 14.0f;
    const float width = 40 + static_cast<float>((listSeed * 37 + i * 53) % 200);
    s.FillRect({20, y, 20 + width, y + 10}, kBlue, nullptr);
  }
  s.BeginRole("playlist.mark");
  s.FillRect({mark, 4, mark + 10, 12}, kRed, nullptr);
}

TEST_F(GlFrameTest, ANewListStartsFromTheBackgroundKeptByTheWholeFrame) {
  window_->SetClientSize(450, 300);  // 1.5 times the scene
  struct Step {
    const char* name;
    RenderColorF corner;
    int list;
    float mark;
    int baseBoxes;  // boxes that start from the kept background
  };
  constexpr RenderColorF kDark{0.1f, 0.12f, 0.2f, 1};
  constexpr RenderColorF kLight{0.7f, 0.2f, 0.3f, 1};
  const Step steps[] = {
      {"whole: the background is kept", kDark, 1, 10, 0},
      {"a new list over most of the window", kDark, 2, 10, 1},
      {"the mark moves", kDark, 2, 40, 1},
      {"another list", kDark, 3, 40, 1},
      {"the background changes: drawn again", kLight, 3, 40, 0},
      {"no kept background until a whole frame", kLight, 4, 40, 0},
  };
  surface_ = Backend().CreateWindowSurface(window_);
  auto* gl = dynamic_cast<GlWindowSurface*>(surface_.get());
  ASSERT_NE(gl, nullptr);
  SceneFootprint shown;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    WindowRenderScene scene;
    DrawListFrame(scene, step.corner, step.list, step.mark);
    ASSERT_NO_FATAL_FAILURE(PresentChanges(scene, shown));
    EXPECT_EQ(gl->BaseBoxes() > 0, step.baseBoxes > 0) << gl->BaseBoxes();
    ExpectEqualsWholeFrame(scene);
  }
  // A new size draws whole and keeps the background again.
  window_->SetClientSize(300, 200);
  WindowRenderScene scene;
  DrawListFrame(scene, kLight, 5, 40);
  ASSERT_NO_FATAL_FAILURE(PresentChanges(scene, shown));
  DrawListFrame(scene, kLight, 6, 40);
  ASSERT_NO_FATAL_FAILURE(PresentChanges(scene, shown));
  EXPECT_GT(gl->BaseBoxes(), 0);
  ExpectEqualsWholeFrame(scene);
}

// A list window whose rows span the list: a new list changes most of the window.
void DrawFullRowsFrame(WindowRenderScene& s, int listSeed, float mark) {
  s.Reset(300, 200, 255);
  s.BeginRole("playlist.window");
  s.FillRect({0, 0, 300, 200}, {0.1f, 0.12f, 0.2f, 1}, nullptr);
  s.BeginRole("playlist.list");
  for (int i = 0; i < 12; ++i) {
    const float y = 20 + i * 14.0f;
    const float shade = static_cast<float>((listSeed * 37 + i * 53) % 100) / 100.0f;
    s.FillRect({10, y, 290, y + 12}, {shade, 0.4f, 1 - shade, 1}, nullptr);
  }
  s.BeginRole("playlist.mark");
  s.FillRect({mark, 4, mark + 10, 12}, kRed, nullptr);
}

// The backdrops' texture is made in a frame that draws little: a new list over most of the window
// draws without it (making it would add a target's worth of new memory to that frame), the next
// small change makes it and the one after starts from it.
TEST_F(GlFrameTest, TheBackdropTextureWaitsForAFrameThatDrawsLittle) {
  window_->SetClientSize(450, 300);
  struct Step {
    const char* name;
    int list;
    float mark;
    bool texture;  // the backdrops' texture exists after the frame
    bool reused;   // a box started from a backdrop
  };
  const Step steps[] = {
      {"whole", 1, 10, false, false},
      {"a new list over most of the window", 2, 10, false, false},
      {"the mark moves: the texture is made", 2, 40, true, false},
      {"the mark moves again: its backdrop is taken", 2, 44, true, true},
  };
  surface_ = Backend().CreateWindowSurface(window_);
  auto* gl = dynamic_cast<GlWindowSurface*>(surface_.get());
  ASSERT_NE(gl, nullptr);
  SceneFootprint shown;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    WindowRenderScene scene;
    DrawFullRowsFrame(scene, step.list, step.mark);
    ASSERT_NO_FATAL_FAILURE(PresentChanges(scene, shown));
    EXPECT_EQ(gl->HasBackdropTexture(), step.texture);
    EXPECT_EQ(gl->BackdropBoxes() > 0, step.reused) << gl->BackdropBoxes();
    ExpectEqualsWholeFrame(scene);
  }
}

// The backdrops' texture is made in bands of rows, only where backdrops lie: a mark's backdrop at
// the window's top makes the few bands it spans, and boxes copied to and from several bands still
// give the whole frame's pixels.
TEST_F(GlFrameTest, TheBackdropTextureIsMadeOnlyInTheBandsItsBackdropsLieIn) {
  window_->SetClientSize(450, 300);
  surface_ = Backend().CreateWindowSurface(window_);
  auto* gl = dynamic_cast<GlWindowSurface*>(surface_.get());
  ASSERT_NE(gl, nullptr);
  SceneFootprint shown;
  for (const float mark : {10.0f, 40.0f, 44.0f, 48.0f}) {
    SCOPED_TRACE(mark);
    WindowRenderScene scene;
    DrawFullRowsFrame(scene, 1, mark);
    ASSERT_NO_FATAL_FAILURE(PresentChanges(scene, shown));
    ExpectEqualsWholeFrame(scene);
    if (mark == 10.0f) continue;
    EXPECT_GT(gl->BackdropBandsMade(), 1);  // the mark's backdrop crosses a band's edge
    EXPECT_LE(gl->BackdropBandsMade(), 4);  // of 16, over 300 rows
    if (mark > 40.0f) {
      EXPECT_GT(gl->BackdropBoxes(), 0);
    }
  }
}

}  // namespace
}  // namespace ztest
