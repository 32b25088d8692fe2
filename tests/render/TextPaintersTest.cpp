#include "render/painters/TextPainters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "BoxFontFixture.h"
#include "platform/text/TextFlags.h"
#include "render/WindowRenderScene.h"
#include "skin/SkinRoleVisual.h"
#include "support/DrawnText.h"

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
  // One mask of the line cut to the box: "ab…", 15 px.
  ASSERT_EQ(scene_.items.size(), 1u);
  const SceneItem& text = Item(0);
  EXPECT_EQ(text.image.width, 16);
  EXPECT_FLOAT_EQ(text.dest.left, 10.0f);
  EXPECT_FLOAT_EQ(text.dest.right, 26.0f);
  EXPECT_FLOAT_EQ(text.clip.right, 29.0f);
  EXPECT_TRUE(text.pointSampling);
  // A line that fits keeps the mask of the whole text, whatever the box.
  scene_.Reset(400, 300, 255);
  DrawSkinText(scene_, {10, 10, 30, 30}, u"abcd", u"", kSize, 400, 0xFFFFFF, 255,
               DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, nullptr);
  ASSERT_EQ(scene_.items.size(), 1u);
  EXPECT_EQ(Item(0).image.width, 21);

  // Without DT_SINGLELINE the mask is the box itself and no ellipsis is added here.
  scene_.Reset(400, 300, 255);
  DrawSkinText(scene_, rect, u"abcd", u"", kSize, 400, 0xFFFFFF, 255, DT_NOPREFIX | DT_END_ELLIPSIS,
               nullptr);
  ASSERT_EQ(scene_.items.size(), 1u);
  EXPECT_EQ(Item(0).image.width, 19);
  EXPECT_FLOAT_EQ(Item(0).dest.left, 10.0f);
  EXPECT_TRUE(Item(0).pointSampling);
}

// A line too long for its box is cut in the text's order: a Hebrew title keeps its first letters
// (at its right end) and loses its last ones, wherever the text is aligned.
TEST_F(TextPaintersTest, TheEllipsisCutsALongHebrewLineAtItsEnd) {
  const std::u16string hebrew = u"\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\u05D6\u05D7\u05D8\u05D9";
  struct Case {
    std::u16string text;
    uint32_t align;
    std::u16string drawn;  // left to right
  };
  const Case kCases[] = {
      {hebrew, 0, u"\u2026\u05D6\u05D5\u05D4\u05D3\u05D2\u05D1\u05D0"},
      {hebrew, DT_RIGHT, u"\u2026\u05D6\u05D5\u05D4\u05D3\u05D2\u05D1\u05D0"},
      {u"abcdefghij", DT_CENTER, u"abcdefg\u2026"},
  };
  const RenderRect rect{100, 0, 140, 20};  // 40 px: seven letters and the ellipsis
  for (const Case& c : kCases) {
    ztest::DrawnText drawn(&engine_);
    ztext::TextEngine::SetInstance(&drawn);
    GdiTextTextureCache::Instance().Clear();
    scene_.Reset(400, 300, 255);
    DrawSkinText(scene_, rect, c.text, u"", kSize, 400, 0xFFFFFF, 255,
                 DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | c.align, nullptr);
    ztext::TextEngine::SetInstance(&engine_);
    ASSERT_EQ(scene_.items.size(), 1u);
    // The mask is one pixel wider than its text.
    EXPECT_GE(Item(0).dest.left, 99.0f);
    EXPECT_LE(Item(0).dest.right, 141.0f);
    // The first draw is the whole line's, measured; then the cut line (a Latin line's ellipsis is
    // put down after it).
    const std::vector<std::u16string> draws = drawn.Drawn();
    ASSERT_GE(draws.size(), 2u);
    EXPECT_EQ(draws.front(),
              c.text.front() == u'a' ? c.text : std::u16string(c.text.rbegin(), c.text.rend()));
    std::u16string shown;
    for (size_t i = 1; i < draws.size(); ++i) shown += draws[i];
    EXPECT_EQ(shown, c.drawn);
    EXPECT_NE(shown.find(c.text.front()), std::u16string::npos);
    EXPECT_EQ(shown.find(c.text.back()), std::u16string::npos);
  }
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
  const std::u16string hebrew = u"\u05D0\u05D1\u05D2\u05D3";
  struct Case {
    std::u16string text;
    int32_t width;
    int32_t offset;
    bool wider;
    size_t items;
    float firstLeft;
    float secondLeft;
    int32_t firstWidth;
  };
  // "abcd": mask 21 wide, text width 20.
  const Case cases[] = {
      {u"abcd", 20, 30, false, 1, 99.5f, 0, 21},            // exactly as wide: still, centred
      {u"abcd", 19, 30, true, 2, 70.0f, 70 + 20 + 48, 21},  // one pixel wider: from the left
      // At rest (a negative offset counts as 0): cut to "ab…" (mask 16), centred.
      {u"abcd", 19, -5, true, 1, 101.5f, 0, 16},
      {u"abcd", 19, 0, true, 1, 101.5f, 0, 16},
      // A Hebrew line moves right, from its right end: 119 - 21 + 30.
      {hebrew, 19, 30, true, 2, 128.0f, 128 - 20 - 48, 21},
      {u"abcd", 300, 0, false, 1, 239.5f, 0, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 1000 + c.offset);
    scene_.Reset(600, 300, 255);
    const RenderRect rect{100, 0, 100 + c.width, 30};
    const bool wider =
        PaintMarqueeTextRole(scene_, visual_, rect, c.text, 0xFFFFFF, 255, c.offset, nullptr);
    EXPECT_EQ(wider, c.wider);
    ASSERT_EQ(scene_.items.size(), c.items);
    EXPECT_FLOAT_EQ(Item(0).dest.left, c.firstLeft);
    EXPECT_EQ(Item(0).image.width, c.firstWidth);
    EXPECT_EQ(Item(0).pointSampling, c.items == 1);
    if (c.items == 2) {
      EXPECT_FLOAT_EQ(Item(1).dest.left, c.secondLeft);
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

// A Hebrew line fills from its right edge, and when too wide for its rectangle shows its right end,
// where it begins.
TEST_F(TextPaintersTest, KaraokeFillsAHebrewLineInReadingOrder) {
  const std::u16string hebrew = u"\u05D0\u05D1\u05D2\u05D3";  // 20 px, mask 21
  struct Case {
    RenderRect rect;
    float left;                 // of the line
    float fillLeft, fillRight;  // the sung part, clipped to the rectangle
  };
  const Case kCases[] = {
      {{10, 0, 200, 30}, 10, 22, 30},
      {{10, 0, 25, 30}, 4, 16, 24},  // too wide: its right end at the rectangle's
  };
  for (const Case& c : kCases) {
    scene_.Reset(400, 300, 255);
    PaintKaraokeTextRole(scene_, visual_, c.rect, hebrew, 0xFFFFFF, 0x00FF00, 255, 8, nullptr);
    ASSERT_EQ(scene_.items.size(), 2u);
    EXPECT_FLOAT_EQ(Item(0).dest.left, c.left);
    EXPECT_FLOAT_EQ(Item(1).clip.left, c.fillLeft);
    EXPECT_FLOAT_EQ(Item(1).clip.right, c.fillRight);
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
