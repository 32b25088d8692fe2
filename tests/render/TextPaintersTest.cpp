#include "render/painters/TextPainters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "BoxFontFixture.h"
#include "platform/text/TextFlags.h"
#include "render/WindowRenderScene.h"
#include "skin/SkinRoleVisual.h"

namespace {

// Box font at size 10: each character 5 px, masks of "abcd" 21 x 11, of the ellipsis 6 x 11.
constexpr int32_t kSize = 10;

class TextPaintersTest : public ztest::BoxFontTest {
 protected:
  void SetUp() override {
    BoxFontTest::SetUp();
    scene_.Reset(400, 300, 255);
    visual_.fontSize = kSize;
  }
  const SceneItem& Item(size_t i) const { return scene_.items.at(i); }

  WindowRenderScene scene_;
  SkinRoleVisual visual_;
};

TEST_F(TextPaintersTest, EllipsisCutsASingleLineOnePixelTooWide) {
  const RenderRect rect{10, 10, 29, 30};  // 19 wide: "abcd" needs 20
  DrawSkinText(scene_, rect, u"abcd", u"", kSize, 400, 0xFFFFFF, 255,
               DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, nullptr);
  ASSERT_EQ(scene_.items.size(), 2u);
  const SceneItem& text = Item(0);
  EXPECT_EQ(text.image.width, 21);
  EXPECT_FLOAT_EQ(text.clip.right, 23.0f);  // clip right - ellipsis width
  EXPECT_TRUE(text.pointSampling);
  const SceneItem& ellipsis = Item(1);
  EXPECT_EQ(ellipsis.image.width, 6);
  EXPECT_FLOAT_EQ(ellipsis.dest.left, 23.0f);
  EXPECT_FLOAT_EQ(ellipsis.dest.right, 29.0f);  // flush right
  EXPECT_FLOAT_EQ(ellipsis.clip.right, 29.0f);
  EXPECT_TRUE(ellipsis.pointSampling);

  // Without DT_SINGLELINE the mask is the box itself and no ellipsis is added here.
  scene_.Reset(400, 300, 255);
  DrawSkinText(scene_, rect, u"abcd", u"", kSize, 400, 0xFFFFFF, 255, DT_NOPREFIX | DT_END_ELLIPSIS,
               nullptr);
  ASSERT_EQ(scene_.items.size(), 1u);
  EXPECT_EQ(Item(0).image.width, 19);
  EXPECT_FLOAT_EQ(Item(0).dest.left, 10.0f);
  EXPECT_TRUE(Item(0).pointSampling);
}

TEST_F(TextPaintersTest, DrawSkinTextPlacesAndClips) {
  const RenderRect rect{0, 0, 41, 31};
  DrawSkinText(scene_, rect, u"abcd", u"", kSize, 400, 0x0000FF, 128,
               DT_SINGLELINE | DT_CENTER | DT_BOTTOM, nullptr);
  ASSERT_EQ(scene_.items.size(), 1u);
  EXPECT_FLOAT_EQ(Item(0).dest.left, 10.0f);  // (41 - 21) / 2
  EXPECT_FLOAT_EQ(Item(0).dest.top, 20.0f);   // 31 - 11
  EXPECT_NEAR(Item(0).color.r, 128 / 255.0f, 1e-6);
  EXPECT_EQ(Item(0).color.b, 0.0f);

  const RenderRectF outside{100, 100, 120, 120};
  const RenderRectF across{20, 0, 100, 100};
  const size_t before = scene_.items.size();
  DrawSkinText(scene_, rect, u"abcd", u"", kSize, 400, 0, 255, DT_SINGLELINE, &outside);
  DrawSkinText(scene_, rect, u"", u"", kSize, 400, 0, 255, DT_SINGLELINE, nullptr);
  DrawSkinText(scene_, rect, u"abcd", u"", kSize, 400, 0, 0, DT_SINGLELINE, nullptr);
  EXPECT_EQ(scene_.items.size(), before);
  DrawSkinText(scene_, rect, u"abcd", u"", kSize, 400, 0, 255, DT_SINGLELINE, &across);
  ASSERT_EQ(scene_.items.size(), before + 1);
  EXPECT_FLOAT_EQ(scene_.items.back().clip.left, 20.0f);
  EXPECT_FLOAT_EQ(scene_.items.back().clip.right, 41.0f);
}

TEST_F(TextPaintersTest, TextRoleUsesTheVisualsScaledFontAndDefaults) {
  SetPainterScaler([](int32_t v) { return v * 3 / 2; });
  visual_.fontSize = 0;
  visual_.fontFamily.clear();
  visual_.textAlign = 3;
  PaintTextRole(scene_, visual_, {0, 0, 200, 40}, u"ab", 0xFFFFFF, 255, 400, nullptr);
  ASSERT_EQ(scene_.items.size(), 1u);
  EXPECT_EQ(Item(0).image.height, 22);  // 14 design px at 1.5: size 21, mask 21 + 1
  EXPECT_FLOAT_EQ(Item(0).dest.right, 200.0f);
  EXPECT_FLOAT_EQ(Item(0).dest.top, 9.0f);  // vertically centred: (40 - 22) / 2
  // The empty family asked for "Segoe UI".
  GdiTextRequest same;
  same.text = u"ab";
  same.size = 21;
  same.boxWidth = 1;
  same.boxHeight = 1;
  same.flags = DT_SINGLELINE;
  same.autoSize = true;
  EXPECT_EQ(GdiTextTextureCache::Instance().GetText(same).id, Item(0).image.id);
}

TEST_F(TextPaintersTest, MarqueeScrollsOnlyWhenWiderThanItsBox) {
  visual_.textAlign = 2;  // centred
  struct Case {
    int32_t width;
    int32_t offset;
    bool scrolls;
    float firstLeft;
    float secondLeft;
  };
  // "abcd": mask 21 wide, text width 20.
  const Case cases[] = {
      {20, 30, false, 99.5f, 0},              // exactly as wide: still, centred
      {19, 30, true, 70.0f, 70 + 20 + 48},    // one pixel wider: from the left
      {19, -5, true, 100.0f, 100 + 20 + 48},  // a negative offset counts as 0
      {300, 0, false, 239.5f, 0},
  };
  for (const Case& c : cases) {
    scene_.Reset(600, 300, 255);
    const RenderRect rect{100, 0, 100 + c.width, 30};
    const bool scrolled =
        PaintMarqueeTextRole(scene_, visual_, rect, u"abcd", 0xFFFFFF, 255, c.offset, nullptr);
    EXPECT_EQ(scrolled, c.scrolls) << c.width;
    ASSERT_EQ(scene_.items.size(), c.scrolls ? 2u : 1u) << c.width;
    EXPECT_FLOAT_EQ(Item(0).dest.left, c.firstLeft) << c.width;
    EXPECT_EQ(Item(0).pointSampling, !c.scrolls);
    if (c.scrolls) {
      EXPECT_FLOAT_EQ(Item(1).dest.left, c.secondLeft) << c.width;
    }
  }
  // The gap grows with wide boxes: a third of the width.
  EXPECT_EQ(MarqueeGap(300), 100);
  EXPECT_EQ(MarqueeGap(100), 48);
}

TEST_F(TextPaintersTest, KaraokeDrawsTheFillOnlyWhereItDiffers) {
  struct Case {
    int32_t fillWidth;
    uint32_t fill;
    size_t items;
  };
  for (const Case& c : {Case{0, 0x00FF00, 1}, Case{8, 0xFFFFFF, 1}, Case{8, 0x00FF00, 2}}) {
    scene_.Reset(400, 300, 255);
    PaintKaraokeTextRole(scene_, visual_, {10, 0, 200, 30}, u"abcd", 0xFFFFFF, c.fill, 255,
                         c.fillWidth, nullptr);
    ASSERT_EQ(scene_.items.size(), c.items);
    if (c.items == 2) {
      EXPECT_FLOAT_EQ(Item(1).clip.left, 10.0f);
      EXPECT_FLOAT_EQ(Item(1).clip.right, 18.0f);
      EXPECT_EQ(Item(1).image.id, Item(0).image.id);
    }
  }
}

TEST_F(TextPaintersTest, SpinnerRingRadiiAndTriangles) {
  struct Case {
    RenderRect rect;
    float outer;
    float inner;
  };
  for (const Case& c : {Case{{0, 0, 17, 17}, 6, 4}, Case{{0, 0, 100, 60}, 28, 22.96f}}) {
    scene_.Reset(400, 300, 255);
    DrawSpinnerArc(scene_, c.rect, 0xFFFFFF, 255, 0);
    ASSERT_EQ(scene_.triangleVertices.size(), 36u * 3);
    const float cx = (c.rect.left + c.rect.right) * 0.5f;
    const float cy = (c.rect.top + c.rect.bottom) * 0.5f;
    const SceneVertex& outer = scene_.triangleVertices[0];
    const SceneVertex& inner = scene_.triangleVertices[2];
    EXPECT_NEAR(outer.x - cx, c.outer, 1e-4);  // start angle 0: to the right
    EXPECT_NEAR(outer.y, cy, 1e-4);
    EXPECT_NEAR(std::hypot(inner.x - cx, inner.y - cy), c.inner, 1e-4);
  }
  scene_.Reset(400, 300, 255);
  DrawSpinnerArc(scene_, {0, 0, 7, 40}, 0xFFFFFF, 255, 0);
  EXPECT_TRUE(scene_.triangleVertices.empty());
}

TEST_F(TextPaintersTest, TextItemsCarryTheRoleShaderWhileItRuns) {
  visual_.shader = "shader/glow.hlsl";
  visual_.shaderWhen = "playing";
  visual_.shaderSource = std::make_shared<const std::string>("float4 main() {}");
  int state = 1;
  SetRoleShaderSources({[&] { return state; }, nullptr});
  PaintTextRole(scene_, visual_, {0, 0, 100, 20}, u"ab", 0xFFFFFF, 255, 400, nullptr);
  state = 2;
  PaintTextRole(scene_, visual_, {0, 0, 100, 20}, u"ab", 0xFFFFFF, 255, 400, nullptr);
  ASSERT_EQ(scene_.items.size(), 2u);
  EXPECT_EQ(Item(0).shaderName, "shader/glow.hlsl");
  EXPECT_TRUE(Item(0).shaderSource);
  EXPECT_FALSE(Item(1).shaderSource);  // paused: the shader does not run
  EXPECT_TRUE(scene_.shaderStack.empty());
  EXPECT_FALSE(scene_.currentShader.IsActive());
}

}  // namespace
