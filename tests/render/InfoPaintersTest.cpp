// The LCD digit painter and the stream-information painters, on the box font (size 10: 5 pixels
// a character, masks of n characters 5n + 1 by 11).

#include <gtest/gtest.h>

#include "PainterFixture.h"
#include "platform/text/TextFlags.h"
#include "render/GdiTextTextureCache.h"
#include "render/painters/LcdDigitsPainter.h"
#include "render/painters/StreamPainters.h"

namespace ztest {
namespace {

class InfoPaintersTest : public PainterTest {
 protected:
  void SetUp() override {
    PainterTest::SetUp();
    Add("main.stream", SkinVisualKind::Other, 200, 40);
    for (char d = '0'; d <= '9'; ++d) Add(std::string("main.lcd.digit-") + d, SkinVisualKind::Part);
    Add("main.lcd.digit-colon", SkinVisualKind::Part);
    for (char d = '0'; d <= '9'; ++d) {
      At(std::string("main.lcd.digit-") + d).images[VisualState::Normal] = Solid(10, 20);
    }
    At("main.lcd.digit-colon").images[VisualState::Normal] = Solid(4, 20);
    At("main.stream").fontSize = 10;
    At("main.stream").fontFamily = u"Box";
  }

  SkinRoleVisual& Stream() { return At("main.stream"); }

  // The id of the mask the stream painters would draw for the text at the size.
  uint64_t MaskOf(const std::u16string& text, int32_t size = 10) {
    GdiTextRequest request;
    request.text = text;
    request.face = u"Box";
    request.size = size;
    request.weight = 600;
    request.flags = DT_SINGLELINE | DT_NOPREFIX;
    request.autoSize = true;
    return GdiTextTextureCache::Instance().GetText(request).id;
  }
};

TEST_F(InfoPaintersTest, LcdDigitsFitTheirRectangle) {
  struct Case {
    RenderRect rect;
    std::u16string text;
    std::vector<float> lefts;
    float width, top, height;
  };
  const Case cases[] = {
      // 10 + 1 + 10 + 1 + 4 + 1 + 10 + 1 + 10 = 48 fits: unscaled, centred vertically.
      {{0, 0, 60, 30}, u"12:34", {0, 11, 22, 27, 38}, 10, 5, 20},
      // s = 0.5: glyphs 5 (colon 2) by 10, gaps of one pixel.
      {{0, 0, 24, 30}, u"12:34", {0, 6, 12, 15, 21}, 5, 10, 10},
      // No "digit-blank": the character takes no space.
      {{100, 0, 160, 30}, u"1 2", {100, 111}, 10, 5, 20},
  };
  for (const Case& c : cases) {
    scene.Reset(400, 300, 255);
    PaintLcdDigitsRole(scene, runtime, "main.lcd.", c.rect, c.text, nullptr);
    ASSERT_EQ(scene.items.size(), c.lefts.size());
    for (size_t i = 0; i < c.lefts.size(); ++i) {
      EXPECT_FLOAT_EQ(Item(i).dest.left, c.lefts[i]) << i;
      EXPECT_FLOAT_EQ(Item(i).dest.top, c.top);
      EXPECT_FLOAT_EQ(Item(i).dest.bottom - Item(i).dest.top, c.height);
    }
    EXPECT_FLOAT_EQ(Item(0).dest.right - Item(0).dest.left, c.width);
  }
  scene.Reset(400, 300, 255);
  PaintLcdDigitsRole(scene, runtime, "main.lcd.", {0, 0, 60, 30}, u"", nullptr);
  PaintLcdDigitsRole(scene, runtime, "main.lcd.", {0, 0, 0, 30}, u"1", nullptr);
  PaintLcdDigitsRole(scene, runtime, "main.lcd.", {0, 0, 60, 30}, u"ab", nullptr);
  EXPECT_TRUE(scene.items.empty());
}

TEST_F(InfoPaintersTest, StreamRowsByContentMode) {
  const StreamTexts empty{};
  const StreamTexts titles{u"ab", u"", u"cd"};
  const StreamTexts format{u"FLAC", u"", u"96 kHz"};

  // Format: row two joined by the default " · ", no doubled separator for the empty text.
  Stream().streamContent = 1;
  PaintStreamRole(scene, Stream(), {0, 0, 200, 40}, titles, format, 0xFFFFFF, 255, 0, 0, nullptr);
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(Item(0).image.id, MaskOf(u"FLAC \u00B7 96 kHz"));

  // Titles: nothing without a first row, whatever the second holds.
  Stream().streamContent = 0;
  scene.Reset(400, 300, 255);
  PaintStreamRole(scene, Stream(), {0, 0, 200, 40}, empty, format, 0xFFFFFF, 255, 0, 0, nullptr);
  EXPECT_TRUE(scene.items.empty());
  PaintStreamRole(scene, Stream(), {0, 0, 200, 40}, titles, format, 0xFFFFFF, 0, 0, 0, nullptr);
  EXPECT_TRUE(scene.items.empty());

  // Dual with only the second row: its texts and separators in the bottom half (the empty middle
  // column keeps its slot, so both separators show).
  Stream().streamContent = 2;
  PaintStreamRole(scene, Stream(), {0, 0, 200, 40}, empty, format, 0xFFFFFF, 255, 0, 0, nullptr);
  ASSERT_EQ(scene.items.size(), 4u);
  for (const SceneItem& item : scene.items) EXPECT_GE(item.dest.top, 20);

  // Dual with both rows: columns shared, so the second row's texts start where the first's do.
  scene.Reset(400, 300, 255);
  const StreamTexts upper{u"abcdef", u"x", u""};
  const StreamTexts lower{u"a", u"wxyz", u""};
  PaintStreamRole(scene, Stream(), {0, 0, 200, 40}, upper, lower, 0xFFFFFF, 255, 0, 0, nullptr);
  ASSERT_EQ(scene.items.size(), 6u);  // two texts and a separator per row
  EXPECT_FLOAT_EQ(Item(2).dest.left, Item(5).dest.left);
  EXPECT_LT(Item(2).dest.top, 20);
  EXPECT_GE(Item(5).dest.top, 20);
}

TEST_F(InfoPaintersTest, AWideSeparatorDropsTheGapBeforeTheFontShrinks) {
  Stream().streamSeparator = u"----";  // 20 wide at size 10
  const StreamTexts texts{u"ab", u"cd", u""};
  struct Case {
    int32_t width;
    float secondLeft;  // where "cd" starts
    float height;      // of the masks
  };
  // Gap 12 needs 2 x 20 + 2 x 12 + 20 = 84; at 70 the gap becomes 5, at 60 it is 0, at 59 even
  // that does not fit and the font drops to 9 (4 pixels a character, gap 5 again).
  const Case cases[] = {{84, 42, 11}, {70, 35, 11}, {60, 30, 11}, {59, 29, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    scene.Reset(400, 300, 255);
    const StreamPaintContext context{scene, Stream(), 12, 0xFFFFFF, 255, nullptr};
    DrawStreamRow(context, {0, 0, c.width, 20}, texts, Stream().streamSeparator);
    ASSERT_EQ(scene.items.size(), 3u);
    EXPECT_FLOAT_EQ(Item(2).dest.left, c.secondLeft);
    EXPECT_FLOAT_EQ(Item(0).dest.bottom - Item(0).dest.top, c.height);
  }
}

TEST_F(InfoPaintersTest, FormatTextSplitsAtItsMostBalancedSeparator) {
  Stream().streamContent = 1;
  Stream().verticalAlign = 1;
  const std::u16string text = u"AAAA \u00B7 BB \u00B7 CCCCCC";  // 18 characters, 90 pixels
  std::u16string first, second;
  // At 50 wide: "AAAA" | "BB · CCCCCC" (55) does not fit; "AAAA · BB" (45) | "CCCCCC" (30) does.
  ASSERT_TRUE(SplitAtBalancedSeparator(Stream(), {0, 0, 50, 40}, text, 10, &first, &second));
  EXPECT_EQ(first, u"AAAA \u00B7 BB");
  EXPECT_EQ(second, u"CCCCCC");
  // Both split fit 60; the closer widths win (20 and 55 against 45 and 30).
  ASSERT_TRUE(SplitAtBalancedSeparator(Stream(), {0, 0, 60, 40}, text, 10, &first, &second));
  EXPECT_EQ(first, u"AAAA \u00B7 BB");
  // Equal differences keep the left occurrence.
  ASSERT_TRUE(SplitAtBalancedSeparator(Stream(), {0, 0, 90, 40}, u"AB \u00B7 CD \u00B7 EF", 10,
                                       &first, &second));
  EXPECT_EQ(first, u"AB");
  // None fits: the middle occurrence.
  ASSERT_TRUE(SplitAtBalancedSeparator(Stream(), {0, 0, 5, 40}, u"A \u00B7 B \u00B7 C \u00B7 D", 10,
                                       &first, &second));
  EXPECT_EQ(first, u"A \u00B7 B");
  EXPECT_FALSE(SplitAtBalancedSeparator(Stream(), {0, 0, 5, 40}, u"plain", 10, &first, &second));

  // Drawn on two lines: block 11 + 5 + 11 from the top, each line from the left.
  DrawStreamFormatText(scene, Stream(), {0, 0, 50, 40}, text, 0xFFFFFF, 255, nullptr);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_EQ(Item(0).image.id, MaskOf(u"AAAA \u00B7 BB"));
  EXPECT_EQ(Item(1).image.id, MaskOf(u"CCCCCC"));
  EXPECT_FLOAT_EQ(Item(0).dest.top, 0);
  EXPECT_FLOAT_EQ(Item(1).dest.top, 16);
}

}  // namespace
}  // namespace ztest
