// Slider and equalizer band painters: travel and insets, fill crops, knob arcs and thumb
// rotation, part ids from "parts", and which parts visibility hides.

#include <gtest/gtest.h>

#include "PainterFixture.h"
#include "render/painters/SliderPainters.h"

namespace ztest {
namespace slider_painters_test {
namespace {

using S = VisualState;

class SliderPaintersTest : public PainterTest {
 protected:
  void SetUp() override {
    PainterTest::SetUp();
    Add("main.seek", SkinVisualKind::HSlider, 200, 20);
    for (const char* part : {"main.seek.track", "main.seek.fill", "main.seek.thumb"}) {
      Add(part, SkinVisualKind::Part, 10, 10, "main.seek");
    }
    skin.Add("eq.window", SkinVisualKind::Window, 0, 0, 200, 100);
    skin.Add("eq.bands", SkinVisualKind::VSliderBank, 0, 0, 80, 100, "eq.window");
    for (const char* part : {"eq.slot", "eq.fill", "eq.thumb"}) {
      skin.Add(part, SkinVisualKind::Part, 0, 0, 10, 10, "eq.window");
    }
    for (const char* part : {"main.seek.track", "main.seek.fill", "main.seek.thumb", "eq.slot",
                             "eq.fill", "eq.thumb"}) {
      At(part).images[S::Normal] = Solid(10, 10);
      At(part).images.imageWidth = At(part).images.imageHeight = 10;
    }
    At("main.seek.thumb").images[S::Active] = Solid(10, 10);
    At("eq.thumb").images[S::Active] = Solid(10, 10);
    At("eq.bands").bandCount = 4;
  }

  uint64_t ImageId(const char* visual, S slot = S::Normal) { return At(visual).images[slot]->id; }
  std::vector<const SceneItem*> ItemsOf(const char* visual, S slot = S::Normal) {
    std::vector<const SceneItem*> found;
    for (const SceneItem& item : scene.items) {
      if (item.image.id == ImageId(visual, slot)) found.push_back(&item);
    }
    return found;
  }
};

TEST_F(SliderPaintersTest, LinearSlidersPlaceTheThumbOnTheInsetTravel) {
  SkinRoleVisual& seek = At("main.seek");
  const RenderRect rect{100, 50, 300, 70};
  struct Case {
    float value;
    int32_t insetStart, insetEnd;
    float thumbCentre;
    float fillRight;  // 0: no fill item
  };
  const Case cases[] = {
      {0, 0, 0, 100, 0},      // no fill, the thumb on the start of the travel
      {1, 10, 10, 280, 280},  // travel from 120 over 160: centre at left + 180
      {0.5f, 0, 0, 200, 200}, {7, 0, 0, 300, 300},  // clamped
      {-1, 25, 0, 150, 150},  // clamped to 0; the fill reaches the inset start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    scene.Reset(400, 300, 255);
    seek.thumbOffsetStart = c.insetStart;
    seek.thumbOffsetEnd = c.insetEnd;
    PaintSliderRole(scene, runtime, seek, rect, c.value, {}, nullptr);
    ASSERT_EQ(ItemsOf("main.seek.track").size(), 1u);
    const auto thumb = ItemsOf("main.seek.thumb");
    ASSERT_EQ(thumb.size(), 1u);
    EXPECT_FLOAT_EQ((thumb[0]->dest.left + thumb[0]->dest.right) / 2, c.thumbCentre);
    EXPECT_FLOAT_EQ(thumb[0]->dest.top, 55);  // 16 high, centred on the 20-pixel track
    const auto fill = ItemsOf("main.seek.fill");
    if (c.fillRight == 0) {
      EXPECT_TRUE(fill.empty());
    } else {
      ASSERT_EQ(fill.size(), 1u);
      EXPECT_FLOAT_EQ(fill[0]->dest.right, c.fillRight);
      EXPECT_FLOAT_EQ(fill[0]->source.right, (c.fillRight - 100) * 10 / 200);
    }
  }
}

TEST_F(SliderPaintersTest, KnobsRevealAnArcAndTurnTheThumb) {
  SkinRoleVisual& seek = At("main.seek");
  seek.rotarySlider = true;
  const RenderRect rect{0, 0, 60, 60};
  PaintSliderRole(scene, runtime, seek, rect, 0.5f, {}, nullptr);
  const auto fill = ItemsOf("main.seek.fill");
  ASSERT_EQ(fill.size(), 1u);
  EXPECT_EQ(fill[0]->mask, MaskShape::Sector);
  EXPECT_FLOAT_EQ(fill[0]->maskValue1, -135);
  EXPECT_FLOAT_EQ(fill[0]->maskValue2, 135);
  const auto thumb = ItemsOf("main.seek.thumb");
  ASSERT_EQ(thumb.size(), 1u);
  EXPECT_FLOAT_EQ(thumb[0]->rotation, 0);
  EXPECT_FLOAT_EQ(thumb[0]->dest.left, 25);  // its 10 x 10 design size, centred

  scene.Reset(400, 300, 255);
  PaintSliderRole(scene, runtime, seek, rect, 0, {1, 1, 0, 0, 0}, nullptr);
  EXPECT_TRUE(ItemsOf("main.seek.fill").empty());
  const auto pressed = ItemsOf("main.seek.thumb", S::Active);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_FLOAT_EQ(pressed[0]->rotation, -135);
}

TEST_F(SliderPaintersTest, PartsComeFromThePartsMapAndVisibilityHidesOnlySome) {
  SkinRoleVisual& seek = At("main.seek");
  // A hidden track is still drawn; a hidden fill does not hide the thumb.
  runtime.SetVisualState("main.seek.track", 0);
  runtime.SetVisualState("main.seek.fill", 0);
  PaintSliderRole(scene, runtime, seek, {0, 0, 200, 20}, 0.5f, {}, nullptr);
  EXPECT_EQ(ItemsOf("main.seek.track").size(), 1u);
  EXPECT_TRUE(ItemsOf("main.seek.fill").empty());
  EXPECT_EQ(ItemsOf("main.seek.thumb").size(), 1u);

  // An empty "track" entry names no visual; "thumb" may name another one.
  seek.parts = {{"track", ""}, {"thumb", "main.seek.fill"}};
  runtime.ClearVisualState("main.seek.fill");
  scene.Reset(400, 300, 255);
  PaintSliderRole(scene, runtime, seek, {0, 0, 200, 20}, 0.5f, {}, nullptr);
  EXPECT_TRUE(ItemsOf("main.seek.track").empty());
  EXPECT_TRUE(ItemsOf("main.seek.thumb").empty());
  EXPECT_EQ(ItemsOf("main.seek.fill").size(), 2u);  // as the fill and as the thumb
}

TEST_F(SliderPaintersTest, EqualizerBandsShowValuesAndTheActiveBand) {
  SkinRoleVisual& bands = At("eq.bands");
  const RenderRect rect{0, 0, 80, 100};
  // No values: every thumb at mid-travel; band 3 is the only one pressed.
  PaintEqBandsRole(scene, runtime, bands, rect, nullptr, 4, 3, nullptr);
  EXPECT_EQ(ItemsOf("eq.slot").size(), 4u);
  const auto thumbs = ItemsOf("eq.thumb");
  ASSERT_EQ(thumbs.size(), 3u);
  const auto pressed = ItemsOf("eq.thumb", S::Active);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_FLOAT_EQ(pressed[0]->dest.left, 65);  // slot 60 .. 70 (pitch 20, slot 10)
  for (const SceneItem* t : thumbs) EXPECT_FLOAT_EQ((t->dest.top + t->dest.bottom) / 2, 50);

  // Values: 1 at the top of the inset travel (10 .. 90), 0 at its bottom, the fill below.
  scene.Reset(400, 300, 255);
  const float values[4] = {1, 0, 0.25f, 2};
  bands.thumbOffsetStart = 10;
  bands.thumbOffsetEnd = 10;
  PaintEqBandsRole(scene, runtime, bands, rect, values, 4, -1, nullptr);
  const auto fills = ItemsOf("eq.fill");
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_FLOAT_EQ(fills[0]->dest.top, 10);
  EXPECT_FLOAT_EQ(fills[1]->dest.top, 90);
  EXPECT_FLOAT_EQ(fills[2]->dest.top, 70);
  EXPECT_FLOAT_EQ(fills[2]->dest.bottom, 100);
  EXPECT_FLOAT_EQ(fills[2]->source.top, 7);  // 10 source rows stretched over the 100-pixel slot
  const auto at = ItemsOf("eq.thumb");
  ASSERT_EQ(at.size(), 4u);
  EXPECT_FLOAT_EQ((at[3]->dest.top + at[3]->dest.bottom) / 2, 10);  // 2 is clamped to 1

  scene.Reset(400, 300, 255);
  PaintEqBandsRole(scene, runtime, bands, rect, nullptr, 0, -1, nullptr);
  EXPECT_TRUE(scene.items.empty());
}

}  // namespace
}  // namespace slider_painters_test
}  // namespace ztest
