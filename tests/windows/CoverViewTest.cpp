#include "windows/CoverView.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/PainterFixture.h"

namespace {

// A cover source whose picture the test sets; counts reload requests.
class FakeCovers final : public CoverImageSource {
 public:
  PixelImagePtr image;
  int reloads = 0;
  PixelImagePtr CurrentImage(uint64_t) override { return image; }
  void EnsureCurrentImageResident() override { ++reloads; }
};

class CoverViewTest : public ztest::PainterTest {
 protected:
  // Paints a fade step; the layers drawn are (image id, opacity), placeholder id 0.
  struct Layer {
    uint64_t id;
    float opacity;
    bool operator==(const Layer&) const = default;
  };
  std::vector<Layer> Step(const PixelImagePtr& image, uint64_t nowMs, bool* fading = nullptr) {
    scene.Reset(400, 300, 255);
    layers_.clear();
    const bool f = fade_.Paint(scene, image, rect_, nullptr, {}, placeholder_, nowMs);
    if (fading) *fading = f;
    for (const SceneItem& item : scene.items) {
      const bool isPlaceholder = item.kind == SceneItemKind::SolidRect;
      layers_.push_back({isPlaceholder ? 0 : item.image.id, item.color.a});
    }
    return layers_;
  }

  CoverFade fade_;
  RenderRect rect_{0, 0, 100, 100};
  std::vector<Layer> layers_;
  // The placeholder: a white fill at the opacity.
  CoverPlaceholderPainter placeholder_ = [this](float o) {
    scene.FillRect(rect_.ToFloat(), {o, o, o, o}, nullptr);
  };
};

TEST_F(CoverViewTest, FirstCoverShowsAtOnceThenChangesCrossFade) {
  const auto a = Solid(10, 10);
  const auto b = Solid(10, 10);
  bool fading = true;
  EXPECT_EQ(Step(a, 1000, &fading), (std::vector<Layer>{{a->id, 1}}));
  EXPECT_FALSE(fading);
  EXPECT_EQ(Step(a, 1100), (std::vector<Layer>{{a->id, 1}}));

  EXPECT_EQ(Step(b, 2000, &fading), (std::vector<Layer>{{a->id, 1}}));  // e = 0: b not drawn
  EXPECT_TRUE(fading);
  EXPECT_EQ(Step(b, 2150, &fading), (std::vector<Layer>{{a->id, 0.5f}, {b->id, 0.5f}}));
  EXPECT_TRUE(fading);
  EXPECT_EQ(Step(b, 2300, &fading), (std::vector<Layer>{{b->id, 1}}));
  EXPECT_FALSE(fading);
  EXPECT_EQ(fade_.Previous(), nullptr);  // released once the fade is over

  // A fade to no picture cross-fades with the placeholder.
  EXPECT_EQ(Step(nullptr, 3000), (std::vector<Layer>{{b->id, 1}}));
  EXPECT_EQ(Step(nullptr, 3150), (std::vector<Layer>{{b->id, 0.5f}, {0, 0.5f}}));

  // After a reset the next picture shows without a fade.
  fade_.Reset();
  EXPECT_FALSE(fade_.Initialised());
  EXPECT_EQ(Step(a, 5000, &fading), (std::vector<Layer>{{a->id, 1}}));
  EXPECT_FALSE(fading);
}

TEST_F(CoverViewTest, AChangeDuringAFadeStartsFromTheDominantPicture) {
  const auto a = Solid(10, 10);
  const auto b = Solid(10, 10);
  const auto c = Solid(10, 10);
  struct Case {
    uint64_t changeAfterMs;
    uint64_t expectedPrevious;
  } const kCases[] = {{100, a->id}, {200, b->id}};
  for (const Case& k : kCases) {
    fade_.Reset();
    Step(a, 1000);
    Step(b, 2000);
    Step(c, 2000 + k.changeAfterMs);
    ASSERT_NE(fade_.Previous(), nullptr);
    EXPECT_EQ(fade_.Previous()->id, k.expectedPrevious) << k.changeAfterMs;
    EXPECT_EQ(fade_.Current()->id, c->id);
    EXPECT_TRUE(fade_.Fading());
  }
}

TEST_F(CoverViewTest, UndrawableCoversCountAsNone) {
  auto empty = std::make_shared<PixelImage>();  // id 0
  EXPECT_FALSE(CoverIsDrawable(empty));
  EXPECT_TRUE(SameCover(empty, nullptr));
  EXPECT_EQ(Step(empty, 1000), (std::vector<Layer>{{0, 1}}));
  EXPECT_EQ(Step(nullptr, 1100), (std::vector<Layer>{{0, 1}}));  // same: no fade
  EXPECT_FALSE(fade_.Fading());
}

TEST_F(CoverViewTest, MainCoverCropsShapesAndFallsBackToThePlaceholder) {
  SkinRoleVisual& cover = Add("main.cover", SkinVisualKind::Decoration, 100, 100);
  SkinRoleVisual& placeholder = Add("cover.placeholder", SkinVisualKind::Decoration, 100, 100);
  placeholder.hasListBg = true;
  placeholder.listBg = 0x303030;
  SkinRoleVisual& coverRef = At("main.cover");
  (void)cover;
  FakeCovers covers;

  // A 3:2 cover in a square: the centred 200 x 200 of 300 x 200.
  covers.image = Solid(300, 200);
  PaintMainCoverRole(fade_, scene, runtime, coverRef, {0, 0, 100, 100}, nullptr, &covers, true, 0);
  ASSERT_EQ(scene.items.size(), 1u);
  const RenderRectF& source = scene.items[0].source;
  EXPECT_FLOAT_EQ(source.left, 50);
  EXPECT_FLOAT_EQ(source.top, 0);
  EXPECT_FLOAT_EQ(source.right, 250);
  EXPECT_FLOAT_EQ(source.bottom, 200);
  EXPECT_EQ(scene.items[0].mask, MaskShape::None);

  // No picture: the placeholder's own background; playback asks for the picture back.
  fade_.Reset();
  scene.Reset(400, 300, 255);
  covers.image = std::make_shared<PixelImage>();
  PaintMainCoverRole(fade_, scene, runtime, coverRef, {0, 0, 100, 100}, nullptr, &covers, true, 0);
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(scene.items[0].kind, SceneItemKind::SolidRect);
  EXPECT_EQ(covers.reloads, 1);
  PaintMainCoverRole(fade_, scene, runtime, coverRef, {0, 0, 100, 100}, nullptr, &covers, false, 0);
  EXPECT_EQ(covers.reloads, 1);  // stopped: no reload

  // A hidden placeholder leaves the area alone; too small a rectangle draws nothing at all.
  scene.Reset(400, 300, 255);
  runtime.SetVisualState("cover.placeholder", 0);
  PaintMainCoverRole(fade_, scene, runtime, coverRef, {0, 0, 100, 100}, nullptr, &covers, true, 0);
  EXPECT_TRUE(scene.items.empty());
  covers.image = Solid(10, 10);
  PaintMainCoverRole(fade_, scene, runtime, coverRef, {0, 0, 15, 200}, nullptr, &covers, true, 0);
  EXPECT_TRUE(scene.items.empty());
}

TEST_F(CoverViewTest, ShapeRadiusAndAngle) {
  SkinRoleVisual v;
  struct Case {
    uint8_t shape;
    int32_t corner;
    RenderRect rect;
    MaskShape mask;
    float radius;
  } const kCases[] = {
      {0, 0, {0, 0, 160, 120}, MaskShape::None, 0},
      {1, 0, {0, 0, 160, 120}, MaskShape::Circle, 0},
      {2, 0, {0, 0, 160, 120}, MaskShape::RoundedRect, 15},
      {2, 20, {0, 0, 160, 120}, MaskShape::RoundedRect, 20},
      {2, 100, {0, 0, 160, 120}, MaskShape::RoundedRect, 60},
      {2, 0, {0, 0, 4, 4}, MaskShape::RoundedRect, 1},
  };
  for (const Case& c : kCases) {
    v.coverShape = c.shape;
    v.cornerRadius = c.corner;
    const CoverDrawShape s = CoverShapeOf(runtime, v, c.rect, false, 0);
    EXPECT_EQ(s.mask, c.mask) << int(c.shape) << " " << c.corner;
    EXPECT_EQ(s.radius, c.radius) << int(c.shape) << " " << c.corner;
    EXPECT_EQ(s.angle, 0.0f);
  }
  // The script's angle turns a still cover when active and above 0.01 degrees.
  EXPECT_EQ(CoverShapeOf(runtime, v, {0, 0, 100, 100}, true, 30).angle, 30.0f);
  EXPECT_EQ(CoverShapeOf(runtime, v, {0, 0, 100, 100}, false, 30).angle, 0.0f);
  EXPECT_EQ(CoverShapeOf(runtime, v, {0, 0, 100, 100}, true, 0.005f).angle, 0.0f);
}

}  // namespace
