// The role image painters: shader-gated decorations, opacity and background alpha, nine-slice
// geometry and tiling, the cover placeholder's texture, cover fits and crop-to-fill.

#include <gtest/gtest.h>

#include "PainterFixture.h"
#include "render/painters/ImagePainters.h"

namespace ztest {
namespace {

constexpr RenderRect kRect{10, 20, 110, 80};

class ImagePaintersTest : public PainterTest {};

TEST_F(ImagePaintersTest, AShaderOnlyDecorationPaintsOnlyWhileItsConditionHolds) {
  SkinRoleVisual& v = Add("main.glow", SkinVisualKind::Decoration);
  v.shader = "shader/glow.hlsl";
  v.shaderWhen = "playing";
  v.shaderSource = std::make_shared<const std::string>("float4 main() {}");
  v.hasListBg = true;
  v.listBg = 0x0000FF;
  v.vectorFillOn = true;
  for (int state : {0, 2}) {
    playState = state;
    PaintRoleVisualImage(scene, runtime, v, kRect, nullptr, 1);
    EXPECT_TRUE(scene.items.empty()) << state;
  }
  playState = 1;
  PaintRoleVisualImage(scene, runtime, v, kRect, nullptr, 1);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_EQ(Item(0).kind, SceneItemKind::SolidRect);
  EXPECT_EQ(Item(1).kind, SceneItemKind::VectorGradient);
  EXPECT_EQ(Item(0).shaderName, "shader/glow.hlsl");
  EXPECT_TRUE(Item(0).shaderSource);
  EXPECT_TRUE(scene.shaderStack.empty());
}

TEST_F(ImagePaintersTest, OpacityIsClampedAndScalesTheBackgroundAlpha) {
  SkinRoleVisual& v = Add("main.panel", SkinVisualKind::Decoration);
  v.hasListBg = true;
  v.listBg = 0x204080;
  v.listBgAlpha = 128;
  v.images[VisualState::Normal] = Solid(4, 4);
  for (float opacity : {0.0f, -1.0f}) {
    PaintRoleVisualImage(scene, runtime, v, kRect, nullptr, opacity);
    EXPECT_TRUE(scene.items.empty());
  }
  // A = 255 x 0.5 + 0.5 = 128; (128 x 128 + 127) / 255 = 64.
  PaintRoleVisualImage(scene, runtime, v, kRect, nullptr, 0.5f);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_FLOAT_EQ(Item(0).color.a, 64 / 255.0f);
  EXPECT_FLOAT_EQ(Item(1).color.a, 0.5f);
  scene.Reset(400, 300, 255);
  PaintRoleVisualImage(scene, runtime, v, kRect, nullptr, 1.5f);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_FLOAT_EQ(Item(0).color.a, 128 / 255.0f);
  EXPECT_FLOAT_EQ(Item(1).color.a, 1.0f);
}

TEST_F(ImagePaintersTest, SpinAndScriptAnglesRotateDecorations) {
  Add("main.disc", SkinVisualKind::Decoration);
  Add("main.badge", SkinVisualKind::Region);
  for (const char* id : {"main.disc", "main.badge"}) {
    At(id).images[VisualState::Normal] = Solid(8, 8);
    At(id).spinWhen = 1;
    At(id).spinSpeed = 90;
    script.angles[id] = 10;
  }
  runtime.nowMs = 1000;
  script.active = true;
  PaintRoleVisualImage(scene, runtime, At("main.disc"), kRect, nullptr, 1);
  PaintRoleVisualImage(scene, runtime, At("main.badge"), kRect, nullptr, 1);
  script.active = false;
  PaintRoleVisualImage(scene, runtime, At("main.disc"), kRect, nullptr, 1);
  ASSERT_EQ(scene.items.size(), 3u);
  EXPECT_FLOAT_EQ(Item(0).rotation, 100);  // spin 90 + the script's 10
  EXPECT_FLOAT_EQ(Item(1).rotation, 90);   // only decorations take the script's angle
  EXPECT_FLOAT_EQ(Item(2).rotation, 90);
}

TEST_F(ImagePaintersTest, NineSliceCornersNeverOverlapAndTilesAreCutShort) {
  SkinRoleVisual& v = Add("main.frame", SkinVisualKind::Decoration);
  const SceneImageRef image = SceneImageRef::From(Solid(30, 30));
  // Insets of 20 on a 30 x 30 picture into 24 x 30: the near corners take half the destination
  // (12 wide, 15 high), the far ones what remains; the middle row and column are empty.
  v.nineSlice = {20, 20, 20, 20};
  DrawNineSlice(scene, image, v, {0, 0, 24, 30}, 1, nullptr);
  for (const SceneItem& item : scene.items) {
    EXPECT_LE(item.dest.right, 24);
    EXPECT_LE(item.dest.bottom, 30);
  }
  ASSERT_EQ(scene.items.size(), 4u);
  EXPECT_EQ(Item(0).dest.right, 12);
  EXPECT_EQ(Item(0).dest.bottom, 15);
  EXPECT_EQ(Item(1).dest.left, 12);
  EXPECT_EQ(Item(0).source.right, 20);  // source edges unscaled: 20 and 30 - min(10, 20)
  EXPECT_EQ(Item(1).source.left, 20);

  // Tiled: a 10-pixel source middle over a 25-pixel destination middle: 10, 10 and 5.
  scene.Reset(400, 300, 255);
  v.nineSlice = {5, 5, 5, 5};
  v.nineSliceTile = true;
  DrawNineSlice(scene, SceneImageRef::From(Solid(20, 20)), v, {0, 0, 35, 15}, 1, nullptr);
  std::vector<const SceneItem*> topMiddle;
  for (const SceneItem& item : scene.items) {
    EXPECT_TRUE(item.pointSampling);
    if (item.dest.top == 0 && item.dest.left >= 5 && item.dest.right <= 30)
      topMiddle.push_back(&item);
  }
  ASSERT_EQ(topMiddle.size(), 3u);
  EXPECT_EQ(topMiddle[2]->dest.left, 25);
  EXPECT_EQ(topMiddle[2]->dest.right, 30);
  EXPECT_EQ(topMiddle[2]->source.right - topMiddle[2]->source.left, 5);
  EXPECT_EQ(topMiddle[0]->source.bottom - topMiddle[0]->source.top, 5);

  // A 1-pixel tile on a large rectangle: the centre cell would be 3998 x 2998 pieces and is
  // stretched; the edge cells stay within the limit and tile (4 corners, 2 x 3998, 2 x 2998).
  scene.Reset(400, 300, 255);
  v.nineSlice = {1, 1, 1, 1};
  DrawNineSlice(scene, SceneImageRef::From(Solid(3, 3)), v, {0, 0, 4000, 3000}, 1, nullptr);
  EXPECT_EQ(scene.items.size(), 4u + 1u + 2u * 3998u + 2u * 2998u);
  const auto centre = std::find_if(scene.items.begin(), scene.items.end(), [](const SceneItem& i) {
    return i.dest.left == 1 && i.dest.top == 1;
  });
  ASSERT_NE(centre, scene.items.end());
  EXPECT_EQ(centre->dest.right, 3999);
  EXPECT_FALSE(centre->pointSampling);
}

TEST_F(ImagePaintersTest, OnlyTheCoverPlaceholderKeepsItsTextureAlive) {
  Add("cover.placeholder", SkinVisualKind::Decoration, 0, 0, "");
  Add("main.cover", SkinVisualKind::Decoration);
  for (const char* id : {"cover.placeholder", "main.cover"}) {
    At(id).images[VisualState::Normal] = Solid(4, 4);
    PaintRoleVisualImage(scene, runtime, At(id), kRect, nullptr, 1);
  }
  At("main.cover").backdropArtist = true;
  PaintCoverFitRole(scene, runtime, At("main.cover"), kRect, Solid(8, 8), nullptr);
  ASSERT_EQ(scene.items.size(), 4u);
  EXPECT_TRUE(Item(0).image.keepWhileAlive);
  EXPECT_FALSE(Item(1).image.keepWhileAlive);
  EXPECT_FALSE(Item(3).image.keepWhileAlive);  // the frame over the cover is never forced
}

TEST_F(ImagePaintersTest, CoverFitsDrawThePictureByMode) {
  SkinRoleVisual& v = Add("main.backdrop", SkinVisualKind::Decoration);
  v.backdropArtist = true;
  const auto wide = Solid(200, 100);
  struct Case {
    uint8_t fit;
    RenderRectF dest;
    RenderRectF source;
  };
  const Case cases[] = {
      {1, {0, 25, 100, 75}, {}},                 // contain: full width, half height, centred
      {2, {0, 0, 100, 100}, {}},                 // stretch
      {0, {0, 0, 100, 100}, {50, 0, 150, 100}},  // cover: a centred square of the source
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fit));
    scene.Reset(400, 300, 255);
    v.backdropFit = c.fit;
    PaintCoverFitRole(scene, runtime, v, {0, 0, 100, 100}, wide, nullptr);
    const SceneItem& picture = scene.items.back();
    EXPECT_EQ(picture.dest.left, c.dest.left);
    EXPECT_EQ(picture.dest.top, c.dest.top);
    EXPECT_EQ(picture.dest.right, c.dest.right);
    EXPECT_EQ(picture.dest.bottom, c.dest.bottom);
    EXPECT_EQ(picture.source.left, c.source.left);
    EXPECT_EQ(picture.source.right, c.source.right);
    // Contain lays dark bands under the picture when the visual has no colour of its own.
    ASSERT_EQ(scene.items.size(), c.fit == 1 ? 2u : 1u);
  }
  scene.Reset(400, 300, 255);
  v.backdropFit = 1;
  PaintCoverFitRole(scene, runtime, v, {0, 0, 100, 100}, wide, nullptr);
  const RenderColorF dark = MakePremultipliedColor(0x141212, 255);
  EXPECT_FLOAT_EQ(Item(0).color.r, dark.r);
  EXPECT_FLOAT_EQ(Item(0).color.b, dark.b);
  EXPECT_EQ(Item(0).dest.bottom, 100);

  // Without a drawable picture the visual paints as an image visual.
  scene.Reset(400, 300, 255);
  v.images[VisualState::Normal] = Solid(4, 4);
  PaintCoverFitRole(scene, runtime, v, {0, 0, 100, 100}, nullptr, nullptr);
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(Item(0).image.id, v.images[VisualState::Normal]->id);
}

TEST_F(ImagePaintersTest, CropToFillKeepsThinRectanglesAndDropsEmptyOnes) {
  const auto image = Solid(100, 50);
  DrawImageCropToFill(scene, image, {0, 0, 40, 1}, 1, 0, nullptr, MaskShape::None, 0);
  ASSERT_EQ(scene.items.size(), 1u);
  // 40:1 against 2:1: the full width and a centred band 100 / 40 = 2.5 high.
  EXPECT_FLOAT_EQ(Item(0).source.top, 23.75f);
  EXPECT_FLOAT_EQ(Item(0).source.bottom, 26.25f);
  EXPECT_FLOAT_EQ(Item(0).source.right, 100);
  DrawImageCropToFill(scene, image, {0, 0, 40, 0}, 1, 0, nullptr, MaskShape::None, 0);
  DrawImageCropToFill(scene, image, {0, 0, 40, 10}, 0, 0, nullptr, MaskShape::None, 0);
  EXPECT_EQ(scene.items.size(), 1u);
  DrawImageCropToFill(scene, image, {0, 0, 10, 40}, 1, 30, nullptr, MaskShape::Circle, 0);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_FLOAT_EQ(Item(1).source.left, 50 - 6.25f);  // a centred strip 50 x 10 / 40 wide
  EXPECT_EQ(Item(1).mask, MaskShape::Circle);
  EXPECT_FLOAT_EQ(Item(1).rotation, 30);
}

TEST_F(ImagePaintersTest, VectorShapesTakeTheVisualAlpha) {
  SkinRoleVisual& v = Add("main.blob", SkinVisualKind::Vector);
  v.opacity = 50;  // alpha 128
  v.vectorFillAlphas[0] = 200;
  v.vectorFillColors[0] = 0x0000FF;
  v.vectorFillMode = 1;
  v.vectorFlowMode = 1;
  v.vectorEllipse = true;
  DrawRoleVectorShape(scene, runtime, v, kRect, nullptr, 1);
  ASSERT_EQ(scene.items.size(), 1u);
  const VectorGradientParams& p = Item(0).vector;
  EXPECT_FLOAT_EQ(p.fillColors[0].r, 1);
  EXPECT_FLOAT_EQ(p.fillColors[0].a, ((200 * 128 + 127) / 255) / 255.0f);
  EXPECT_FLOAT_EQ(p.fillColors[1].a, 128 / 255.0f);
  EXPECT_EQ(p.paintMode, 1);
  EXPECT_EQ(p.fillFlowStyle, 1);
  EXPECT_EQ(p.ellipse, 1);
}

}  // namespace
}  // namespace ztest
