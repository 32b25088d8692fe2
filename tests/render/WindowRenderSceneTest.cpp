/*
 * Checks how a frame is recorded as plain data before it is drawn: drawing calls go into a
 * WindowRenderScene, and the tests read its public lists and fields back. Reset comes first and
 * fixes size and opacity; later calls append items, each carrying the clip it was given, and
 * rectangles and images also take the shader active at that moment. Triangles go into a vertex
 * list of their own. ContentKey finally condenses the recorded frame into one number, with 0
 * standing for no usable key.
 */
#include "render/WindowRenderScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace window_render_scene_test {

namespace {

// The four numbers are left, top, right and bottom, so this rectangle is 40 wide and 20 high.
const RenderRectF kDest{10, 10, 50, 30};
const RenderColorF kRed{1, 0, 0, 1};

// The pixels are not filled here, so a test that depends on their values has to write them itself.
// A failed Allocate is reported but does not stop the test.
std::shared_ptr<PixelImage> MakeImage(int w, int h) {
  auto img = std::make_shared<PixelImage>();
  EXPECT_TRUE(img->Allocate(w, h));
  return img;
}

// EXPECT_FLOAT_EQ allows a few units of rounding, which the alpha products need. A mismatch is
// reported at these lines, not at the caller's.
void ExpectColor(const RenderColorF& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
  EXPECT_FLOAT_EQ(c.a, a);
}

TEST(RenderSceneTest, PremultipliedColourOfASkinColour) {
  // 0x00BBGGRR: red 0xFF, green 0x80, blue 0x00 at half alpha.
  const RenderColorF c = MakePremultipliedColor(0x0080FF, 102);
  // 102 / 255 is 0.4, so red 0xFF becomes 0.4 and green 0x80 becomes about 0.2: every channel is
  // multiplied by alpha.
  const float a = 102.0f / 255.0f;
  ExpectColor(c, a, 128.0f / 255.0f * a, 0, a);
}

// The scene is dirtied first, since a Reset on a fresh scene would pass even if it cleared
// nothing. The item list keeps its memory, while the triangle list must give its memory back.
TEST(RenderSceneTest, ResetClampsTheSizeAndEmptiesEverything) {
  WindowRenderScene scene;
  scene.Reset(100, 80, 255);
  scene.FillRect(kDest, kRed, nullptr);
  scene.AddTriangle(0, 0, 1, 0, 0, 1, kRed);
  // The shader is left pushed on purpose, so that Reset has both a saved stack entry and an active
  // shader to clear.
  scene.PushShader("s", std::make_shared<const std::string>("ps"), kDest, nullptr);
  scene.hasOverlayClip = true;
  scene.cornerRadius = 8;

  // The negative width is clamped to 0 and never stored, so later code can rely on sizes of at
  // least 0.
  scene.Reset(-5, 0, 200);
  EXPECT_EQ(scene.width, 0);
  EXPECT_EQ(scene.height, 0);
  EXPECT_EQ(scene.opacity, 200);
  EXPECT_EQ(scene.cornerRadius, 0);
  EXPECT_TRUE(scene.items.empty());
  EXPECT_GT(scene.items.capacity(), 0u);  // kept for the next frame
  EXPECT_TRUE(scene.shaderStack.empty());
  EXPECT_FALSE(scene.currentShader.IsActive());
  EXPECT_FALSE(scene.hasOverlayClip);
  EXPECT_EQ(scene.triangleVertices.capacity(), 0u);  // given back
}

TEST(RenderSceneTest, ItemsThatDrawNothingAreNotAdded) {
  auto img = MakeImage(4, 4);
  const SceneImageRef ref = SceneImageRef::From(img);
  WindowRenderScene scene;
  scene.Reset(100, 100, 255);
  scene.FillRect(kDest, RenderColorF{1, 0, 0, 0}, nullptr);
  // Left and right are both 10, which makes the rectangle empty although its height is 20.
  scene.FillRect(RenderRectF{10, 10, 10, 30}, kRed, nullptr);
  // The image is valid here and only the opacity of 0 rejects it; the next call turns this round,
  // with full opacity and no image.
  scene.DrawImage(ref, kDest, nullptr, 0, 0, nullptr, false, MaskShape::None, 0, 0);
  scene.DrawImage(SceneImageRef{}, kDest, nullptr, 1, 0, nullptr, false, MaskShape::None, 0, 0);
  scene.DrawTintedImage(ref, kDest, RenderColorF{}, nullptr, false);
  scene.FillRects({}, nullptr);
  scene.AddTriangle(0, 0, 1, 0, 0, 1, RenderColorF{1, 1, 1, 0});
  EXPECT_TRUE(scene.items.empty());
  EXPECT_TRUE(scene.triangleVertices.empty());
}

// The opacity of 2 shows up as the item colour 1, 1, 1, 1. How the mask values are limited depends
// on the shape: a sector keeps its first value, even -30, and holds the second within 0 to 360; a
// rounded rectangle raises -4 to 0; rounded rectangle and circle both store 0 for the second
// value, which they do not use.
TEST(RenderSceneTest, DrawImageClampsOpacityAndMaskValues) {
  auto img = MakeImage(4, 4);
  const SceneImageRef ref = SceneImageRef::From(img);
  struct Case {
    MaskShape mask;
    float v1, v2;
    float want1, want2;
  };
  const Case cases[] = {
      {MaskShape::Sector, -30, 400, -30, 360},
      {MaskShape::Sector, 10, -5, 10, 0},
      {MaskShape::RoundedRect, -4, 50, 0, 0},
      {MaskShape::Circle, 3, 7, 3, 0},
  };
  for (const Case& c : cases) {
    WindowRenderScene scene;
    scene.Reset(100, 100, 255);
    scene.DrawImage(ref, kDest, nullptr, 2, 15, nullptr, true, c.mask, c.v1, c.v2);
    ASSERT_EQ(scene.items.size(), 1u);
    const SceneItem& item = scene.items[0];
    EXPECT_EQ(item.kind, SceneItemKind::Image);
    ExpectColor(item.color, 1, 1, 1, 1);
    EXPECT_FLOAT_EQ(item.maskValue1, c.want1);
    EXPECT_FLOAT_EQ(item.maskValue2, c.want2);
    EXPECT_FLOAT_EQ(item.rotation, 15);
    EXPECT_TRUE(item.pointSampling);
    EXPECT_TRUE(item.source.IsEmpty());
    EXPECT_EQ(item.image.owner, img);
  }
}

// A clip whose left equals its right is treated as no clip: the rectangle is still recorded and
// drawn unclipped, not skipped.
TEST(RenderSceneTest, EmptyClipIsDroppedAndAGivenClipKept) {
  WindowRenderScene scene;
  scene.Reset(100, 100, 255);
  const RenderRectF empty{5, 5, 5, 9};
  const RenderRectF clip{0, 0, 20, 20};
  scene.FillRect(kDest, kRed, &empty);
  scene.FillRect(kDest, kRed, &clip);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_FALSE(scene.items[0].hasClip);
  EXPECT_TRUE(scene.items[1].hasClip);
  EXPECT_FLOAT_EQ(scene.items[1].clip.right, 20);
}

// Without a shader, three rectangles form one batch item. With one active they become three single
// items, so that each has its own shader source and parameters. The count of six is 3 split
// rectangles, 1 single rectangle, 1 gradient and 1 rectangle after the pop.
TEST(RenderSceneTest, ActiveShaderIsCapturedAndSplitsRectBatches) {
  auto params = std::make_shared<RoleShaderParamBlock>();
  params->slots[0][0] = 0.5f;
  const auto source =
      std::make_shared<const std::string>("float4 main() : SV_Target { return 1; }");
  // Each instance is a centre and half sizes, not edges: {30, 10, 5, 2} covers 25 to 35 across and
  // 8 to 12 down, which gives the left of 25 and bottom of 12 checked below.
  const std::vector<SceneRectInstance> three = {
      {10, 10, 5, 5, kRed}, {30, 10, 5, 2, kRed}, {50, 50, 1, 1, kRed}};

  WindowRenderScene scene;
  scene.Reset(100, 100, 255);
  scene.FillRects(three, nullptr);
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(scene.items[0].kind, SceneItemKind::RectBatch);
  EXPECT_EQ(scene.items[0].rects.size(), 3u);

  scene.Reset(100, 100, 255);
  scene.PushShader("glow", source, kDest, params);
  scene.FillRects(three, nullptr);
  scene.FillRect(kDest, kRed, nullptr);
  VectorGradientParams vec;
  // One visible fill colour is enough to have the gradient recorded; without it the item count
  // would be one short.
  vec.fillColors[0].a = 1;
  scene.FillVectorGradient(kDest, vec, nullptr);
  scene.PopShader();
  scene.FillRect(kDest, kRed, nullptr);

  ASSERT_EQ(scene.items.size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(scene.items[i].kind, SceneItemKind::SolidRect);
    EXPECT_EQ(scene.items[i].shaderSource, source);
    EXPECT_EQ(scene.items[i].shaderParams, params);
    EXPECT_EQ(scene.items[i].shaderName, "glow");
  }
  EXPECT_FLOAT_EQ(scene.items[1].dest.left, 25);
  EXPECT_FLOAT_EQ(scene.items[1].dest.bottom, 12);
  EXPECT_EQ(scene.items[4].kind, SceneItemKind::VectorGradient);
  EXPECT_FALSE(scene.items[4].shaderSource);  // vector items never take the role shader
  EXPECT_FALSE(scene.items[5].shaderSource);
}

// Push saves the shader that was active and pop brings it back, so leaving "b" makes "outer"
// active again. A pop with nothing pushed leaves no shader active and is harmless.
TEST(RenderSceneTest, ShaderStackNestsAndPopOnEmptyClears) {
  const auto outer = std::make_shared<const std::string>("outer");
  const auto inner = std::make_shared<const std::string>("inner");
  WindowRenderScene scene;
  scene.Reset(10, 10, 255);
  scene.PopShader();
  EXPECT_FALSE(scene.currentShader.IsActive());

  scene.PushShader("a", outer, kDest, nullptr);
  scene.PushShader("b", inner, kDest, nullptr);
  scene.PopShader();
  EXPECT_EQ(scene.currentShader.source, outer);
  scene.PopShader();
  EXPECT_FALSE(scene.currentShader.IsActive());
  EXPECT_TRUE(scene.shaderStack.empty());

  // An empty source is no shader.
  scene.PushShader("c", std::make_shared<const std::string>(), kDest, nullptr);
  scene.FillRect(kDest, kRed, nullptr);
  EXPECT_FALSE(scene.items.back().shaderSource);
}

// Whether a gradient is recorded depends on the paint mode: 0 looks at the fill only, 2 at the
// stroke only and 1 at both. A stroke counts only with a width above 0 and a visible colour, taken
// from the fill colours when strokeUsesFillColors is set, otherwise from its own.
TEST(RenderSceneTest, VectorGradientNeedsSomethingVisible) {
  struct Case {
    const char* name;
    int mode;
    float strokeWidth;
    bool fillVisible;
    bool strokeVisible;
    bool strokeUsesFill;
    bool added;
  };
  const Case cases[] = {
      {"fill", 0, 1, true, false, true, true},
      {"fill without colour", 0, 1, false, true, false, false},
      {"stroke only, zero width", 2, 0, true, true, true, false},
      {"stroke only", 2, 1, true, false, true, true},
      {"fill and stroke, only stroke colours, uses fill", 1, 2, false, true, true, false},
      {"fill and stroke, only stroke colours, own colours", 1, 2, false, true, false, true},
      {"fill and stroke, own colours, zero width", 1, 0, false, true, false, false},
  };
  for (const Case& c : cases) {
    VectorGradientParams p;
    p.paintMode = c.mode;
    p.strokeWidth = c.strokeWidth;
    p.strokeUsesFillColors = c.strokeUsesFill;
    // The visible colour sits at point 7 or 3, not at 0, so a check that looked only at the first
    // point would fail.
    if (c.fillVisible) p.fillColors[7].a = 0.5f;
    if (c.strokeVisible) p.strokeColors[3].a = 0.5f;
    WindowRenderScene scene;
    scene.Reset(100, 100, 255);
    scene.FillVectorGradient(kDest, p, nullptr);
    EXPECT_EQ(scene.items.size(), c.added ? 1u : 0u) << c.name;
    // The item colour stays opaque white, because the gradient's colours travel in its own
    // parameters.
    if (!scene.items.empty()) ExpectColor(scene.items[0].color, 1, 1, 1, 1);
  }
  // A disabled point does not count.
  VectorGradientParams off;
  off.fillColors[0].a = 1;
  off.fillEnabled[0] = false;
  WindowRenderScene scene;
  scene.Reset(100, 100, 255);
  scene.FillVectorGradient(kDest, off, nullptr);
  EXPECT_TRUE(scene.items.empty());
}

// The corners 0, 1, 2, 3 become the triangles 0, 1, 2 and 0, 2, 3. The order matters, because the
// vertices are a flat list read three at a time.
TEST(RenderSceneTest, QuadIsTwoTrianglesSharingTheFirstCorner) {
  WindowRenderScene scene;
  scene.Reset(100, 100, 255);
  scene.AddQuad(0, 0, 10, 0, 10, 10, 0, 10, RenderColorF{1, 1, 1, 0.5f});
  ASSERT_EQ(scene.triangleVertices.size(), 6u);
  const float want[6][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 0}, {10, 10}, {0, 10}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(scene.triangleVertices[i].x, want[i][0]);
    EXPECT_FLOAT_EQ(scene.triangleVertices[i].y, want[i][1]);
  }
}

// The content key is the same in every process for the same picture: images count by their
// pixels, not by their process-unique ids.
TEST(RenderSceneTest, ContentKeyFollowsWhatTheFrameLooksLike) {
  // Returning the image along with the key keeps it alive, so the ids of two builds can be
  // compared while both images exist.
  const auto build = [](uint8_t fill, const RenderRectF& dest, bool shaded) {
    auto img = MakeImage(5, 3);  // odd row bytes: the tail of each row counts too
    // Rows are addressed by stride, which may be larger than the 5 * 4 = 20 bytes of visible
    // pixels; only those 20 bytes are written.
    for (int y = 0; y < img->height; ++y)
      std::memset(img->pixels + y * img->stride, fill, static_cast<size_t>(img->width) * 4);
    WindowRenderScene scene;
    scene.Reset(80, 40, 255);
    scene.FillRect(kDest, kRed, nullptr);
    if (shaded) {
      // The push has to come before DrawImage, which captures the shader active at that moment. No
      // pop is needed, as the scene ends with the lambda.
      scene.PushShader("glow", std::make_shared<const std::string>("void main() {}"), kDest,
                       nullptr);
    }
    scene.DrawImage(SceneImageRef::From(img), dest, nullptr, 1, 0, nullptr, false, MaskShape::None,
                    0, 0);
    return std::make_pair(scene.ContentKey(), img);
  };
  const auto [key, image] = build(7, kDest, false);
  const auto [same, sameImage] = build(7, kDest, false);
  EXPECT_NE(image->id, sameImage->id);
  // A real key must not be 0, since 0 is the answer for a frame that has no key.
  EXPECT_NE(key, 0u);
  EXPECT_EQ(key, same);
  EXPECT_NE(key, build(8, kDest, false).first);                        // other pixels
  EXPECT_NE(key, build(7, RenderRectF{10, 10, 50, 31}, false).first);  // drawn elsewhere
  EXPECT_EQ(build(7, kDest, true).first, 0u);  // a skin shader moves with the time

  // Pixels that live only on the GPU cannot be told apart.
  auto gpuOnly = MakeImage(4, 4);
  SceneImageRef ref = SceneImageRef::From(gpuOnly);
  ref.pixels = nullptr;
  WindowRenderScene scene;
  scene.Reset(80, 40, 255);
  scene.DrawImage(ref, kDest, nullptr, 1, 0, nullptr, false, MaskShape::None, 0, 0);
  EXPECT_EQ(scene.ContentKey(), 0u);
}

}  // namespace

}  // namespace window_render_scene_test
