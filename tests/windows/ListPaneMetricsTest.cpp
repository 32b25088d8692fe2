// The size rules of list panes: row heights and covers per setting, chips, count and duration
// texts, the numeric face, render clipping.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "platform/text/TextEngine.h"
#include "skin/SkinRoleVisual.h"
#include "support/HandBuiltSkin.h"
#include "windows/ListPaneMetrics.h"

namespace {

// Checks the size and text rules through tables of inputs and expected results, on a monitor scale
// of 100 %. The library cover size is a process-wide setting, so the fixture puts it back to 0
// after each test; otherwise later tests would measure rows of the wrong height. The font tests
// swap in an engine that knows only the families it is given, and must take it out again before it
// is destroyed.
class ListPaneMetricsTest : public ::testing::Test {
 protected:
  ~ListPaneMetricsTest() override { SetLibraryCoverSizeSetting(0); }
  ztest::HandBuiltSkin skin_;  // a fixed monitor set: 100 %
};

TEST_F(ListPaneMetricsTest, CoverSizeSettingsDriveOnlyTheMainLibraryList) {
  SkinRoleVisual library;
  library.id = "playlist.library";
  library.rowHeight = 40;
  library.avatarSize = 30;
  SkinRoleVisual second = library;
  second.id = "playlist.library2";
  struct Case {
    int32_t setting, rowHeight, cover, fitted;
  };
  // Settings 1 to 4 replace the skin's sizes, with a cover of 80 % of the row: 300 gives 240.
  // Setting 5 has rows of 70 and no cover. 0 and the unknown 6 fall back to the skin's 40 and 30.
  // The second visual differs only in its id, which is what keeps it out of the setting's reach.
  const Case kCases[] = {{0, 40, 30, 30},    {1, 300, 240, 240}, {2, 200, 160, 160},
                         {3, 150, 120, 120}, {4, 100, 80, 80},   {5, 70, 0, 0},
                         {6, 40, 30, 30}};
  for (const Case& c : kCases) {
    SetLibraryCoverSizeSetting(c.setting);
    EXPECT_EQ(ListRowHeight(&library), c.rowHeight) << c.setting;
    EXPECT_EQ(ListCoverSize(&library), c.cover) << c.setting;
    EXPECT_EQ(ListFittedCoverSize(&library), c.fitted) << c.setting;
    EXPECT_EQ(ListRowHeight(&second), 40) << c.setting;
    EXPECT_EQ(ListCoverSize(&second), 30) << c.setting;
  }
  // Without a visual the row height has a default, so callers still get a height above zero; the
  // covers become 0.
  EXPECT_EQ(ListRowHeight(nullptr), 24);
  EXPECT_EQ(ListCoverSize(nullptr), 0);
  EXPECT_EQ(ListFittedCoverSize(nullptr), 0);
}

TEST_F(ListPaneMetricsTest, FittedCoverLeavesThePaddingFree) {
  struct Case {
    int32_t rowHeight, avatar, pad, fitted;
  };
  // The result is the smaller of the avatar size and the row height less the padding on both
  // sides: 30 - 2 x 4 = 22. Negative padding counts as 0, so -3 gives 30 and not 36, and 8 - 8
  // leaves no cover.
  const Case kCases[] = {
      {30, 40, 4, 22}, {30, 10, 4, 10}, {30, 40, -3, 30}, {8, 40, 4, 0}, {30, 0, 4, 0}};
  for (const Case& c : kCases) {
    SkinRoleVisual v;
    v.id = "playlist.list";
    v.rowHeight = c.rowHeight;
    v.avatarSize = c.avatar;
    v.avatarPad = c.pad;
    EXPECT_EQ(ListFittedCoverSize(&v), c.fitted) << c.rowHeight << "/" << c.avatar << "/" << c.pad;
  }
}

TEST_F(ListPaneMetricsTest, ChipsAndFontsFollowTheBar) {
  // The bar's height less 2, plus 4: 45 - 2 + 4 = 47. A bar of 7 is too low for a chip and gives
  // 0.
  EXPECT_EQ(BarChipWidth({0, 0, 400, 45}), 47);
  EXPECT_EQ(BarChipWidth({0, 0, 400, 10}), 16);  // max(12, 8) + 4
  EXPECT_EQ(BarChipWidth({0, 0, 400, 7}), 0);
  EXPECT_EQ(ListFontPixels(0), 13);
  EXPECT_EQ(ListFontPixels(-4), 13);
  EXPECT_EQ(ListFontPixels(17), 17);
}

TEST_F(ListPaneMetricsTest, CountsAndDurationsReadShort) {
  struct CountCase {
    uint64_t n;
    std::u16string text;
  };
  // One decimal, rounded, and dropped when it is zero. The unit is chosen before rounding, so
  // 999950 becomes 999.95 thousand and reads 1000k, not 1M.
  const CountCase kCounts[] = {{0, u"0"},          {999, u"999"},       {1000, u"1k"},
                               {1050, u"1.1k"},    {1949, u"1.9k"},     {999950, u"1000k"},
                               {2500000, u"2.5M"}, {12345678, u"12.3M"}};
  for (const CountCase& c : kCounts) EXPECT_EQ(FormatCountText(c.n), c.text) << c.n;
  struct DurationCase {
    double seconds;
    std::u16string text;
  };
  // Seconds are rounded before they are split, so 59.5 carries into the minute. Negative times
  // read as zero, and hours appear only once there are some: 3723 = 3600 + 2 x 60 + 3.
  const DurationCase kDurations[] = {{59.5, u"1:00"},    {3599.4, u"59:59"}, {187, u"3:07"},
                                     {3723, u"1:02:03"}, {-5, u"0:00"},      {0.49, u"0:00"}};
  for (const DurationCase& c : kDurations) {
    EXPECT_EQ(FormatDurationText(c.seconds), c.text) << c.seconds;
  }
}

// Resolves a family to itself when it is in the installed set, else to a stand-in family.
class FamilyEngine final : public ztext::TextEngine {
 public:
  explicit FamilyEngine(std::set<std::u16string> installed) : installed_(std::move(installed)) {}
  struct Font : ztext::ShapedFont {
    std::u16string name;
  };
  void ShapeLine(const ztext::FontSpec& font, std::u16string_view, zicu::ParagraphDirection,
                 ztext::ShapedText& out) override {
    auto f = std::make_shared<Font>();
    // An installed family comes back with a style after its name, as in "Consolas Regular", so a
    // lookup that compares the whole name for equality would miss it.
    f->name = installed_.count(font.face) ? font.face + u" Regular" : u"DejaVu Sans Book";
    out = {};
    out.fonts.push_back(f);
  }
  ztext::FontMetrics Metrics(const ztext::FontSpec&) override { return {}; }
  void DrawGlyphs(const ztext::ShapedText&, size_t, size_t, int32_t, int32_t,
                  ztext::TextMask&) override {}
  std::u16string FontName(const ztext::ShapedFont& font) const override {
    // The cast holds because ShapeLine creates each font of this engine as a Font.
    return static_cast<const Font&>(font).name;
  }

 private:
  std::set<std::u16string> installed_;
};

TEST(ListPaneNumericFace, TheFirstInstalledFaceWins) {
  struct Case {
    std::set<std::u16string> installed;
    std::u16string face;
  };
  // Bahnschrift is preferred to Consolas when both are there. Segoe UI is the answer even when
  // nothing is installed, so the caller always gets a name.
  const Case kCases[] = {{{u"Consolas", u"Bahnschrift"}, u"Bahnschrift"},
                         {{u"Consolas"}, u"Consolas"},
                         {{}, u"Segoe UI"}};
  for (const Case& c : kCases) {
    FamilyEngine engine(c.installed);
    ztext::TextEngine::SetInstance(&engine);
    EXPECT_EQ(PickNumericFontFace(), c.face);
    EXPECT_FALSE(IsFontFamilyInstalled(u""));
    // The engine lives on the stack of this iteration, so the global pointer is cleared before it
    // goes.
    ztext::TextEngine::SetInstance(nullptr);
  }
}

TEST(ListPaneRenderRect, IntersectionIsZeroWhenEmpty) {
  const RenderRectF r{0, 0, 10, 10};
  const RenderRectF inside{2, 3, 20, 8};
  const RenderRectF apart{11, 0, 20, 10};
  const RenderRectF a = IntersectRenderRect(r, &inside);
  EXPECT_EQ(a.left, 2);
  EXPECT_EQ(a.top, 3);
  EXPECT_EQ(a.right, 10);
  EXPECT_EQ(a.bottom, 8);
  // The larger left edge, 11, lies beyond the smaller right edge, 10; instead of an inverted
  // rectangle all four edges become 0. A null clip, below, means no clipping.
  const RenderRectF b = IntersectRenderRect(r, &apart);
  EXPECT_TRUE(b.left == 0 && b.top == 0 && b.right == 0 && b.bottom == 0);
  EXPECT_EQ(IntersectRenderRect(r, nullptr).right, 10);
}

}  // namespace
