#include "skin/MainSplitDrag.h"

#include <gtest/gtest.h>

#include "platform/sys/System.h"
#include "skin/SkinRuntime.h"
#include "support/HandBuiltSkin.h"

namespace main_split_drag_test {

namespace {

constexpr uint8_t kGrow = 2;
constexpr int32_t kW = 800;
constexpr int32_t kH = 600;

// A main window 800 × 600 whose visuals stand at their design rectangles (no RectMapFn).
class MainSplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.package = &skin.package;
    skin.Add("main.window", SkinVisualKind::Window, 0, 0, kW, kH);
    zsys::SetDebugOutputSink([this](std::string_view s) { debug += s; });
  }
  void TearDown() override { zsys::SetDebugOutputSink(nullptr); }
  SkinRoleVisual& Visual(const std::string& id, int32_t x, int32_t y, int32_t w, int32_t h) {
    return skin.Add(id, SkinVisualKind::Region, x, y, w, h, "main.window");
  }
  // A lyrics pane on the right, 300 wide, dragged by its west edge.
  SkinRoleVisual& Lyrics() {
    SkinRoleVisual& v = Visual("main.lyrics", 500, 0, 300, kH);
    v.splitWest = true;
    v.flexX = kGrow;
    return v;
  }
  // A list pane in the lower half dragged by its top, with a growing pane above it.
  void Band(int32_t upperHeight) {
    Visual("main.top", 0, 0, kW, upperHeight).flexY = kGrow;
    SkinRoleVisual& list = Visual("main.list", 0, 300, kW, 300);
    list.splitNorth = true;
    list.flexY = kGrow;
  }
  uint8_t Hit(int32_t x, int32_t y) { return HitTestMainSplitEdge(x, y, runtime, RectMapFn()); }

  ztest::HandBuiltSkin skin;
  SkinRuntime runtime;
  MainSplitDrag drag;
  std::string debug;
};

TEST_F(MainSplitTest, WestAndEastEdgesAreHitWithinNinePixels) {
  Lyrics();
  struct Case {
    int32_t x;
    uint8_t edge;
  };
  for (const Case c : {Case{491, 1}, Case{490, 0}, Case{509, 1}, Case{510, 0}}) {
    EXPECT_EQ(Hit(c.x, 300), c.edge) << c.x;
  }
  EXPECT_EQ(Hit(500, kH), 0);  // below the pane
  skin.At("main.lyrics").flexX = 0;
  EXPECT_EQ(Hit(500, 300), 0);  // a pane that does not grow has no edge

  SkinRoleVisual& narrow = Visual("main.narrow", 100, 0, 10, kH);
  narrow.splitWest = narrow.splitEast = true;
  narrow.flexX = kGrow;
  EXPECT_EQ(Hit(105, 300), 1);  // both zones hold it: west first
  EXPECT_EQ(Hit(115, 300), 2);
}

TEST_F(MainSplitTest, TheNorthGrabZoneSitsInTheGapAboveTheBand) {
  struct Case {
    int32_t upperHeight;
    int32_t first, end;  // the zone's rows: [first, end)
  };
  // 20 above: centre 290, half 10 + 3; touching: the 12-pixel default, centre 294, half 9.
  for (const Case c : {Case{280, 277, 303}, Case{300, 285, 303}}) {
    skin.package.visuals.clear();
    skin.Add("main.window", SkinVisualKind::Window, 0, 0, kW, kH);
    Band(c.upperHeight);
    EXPECT_EQ(Hit(400, c.first - 1), 0) << c.upperHeight;
    EXPECT_EQ(Hit(400, c.first), 3) << c.upperHeight;
    EXPECT_EQ(Hit(400, c.end - 1), 3) << c.upperHeight;
    EXPECT_EQ(Hit(400, c.end), 0) << c.upperHeight;
    EXPECT_EQ(Hit(kW, c.first), 0) << c.upperHeight;  // right of the band
  }
  skin.At("main.top").flexY = 0;  // the pane above cannot give way
  EXPECT_EQ(Hit(400, 290), 0);
}

TEST_F(MainSplitTest, AMissingMinimumIsReportedAndHalfTheDesignServesInstead) {
  Lyrics();
  SkinRoleVisual& both = Visual("main.both", 0, 0, 100, 200);
  both.splitWest = both.splitNorth = true;
  both.minWidth = 40;
  CheckSplitRoleMinSizes(skin.package);
  EXPECT_NE(debug.find("[zlvPlayerSkin] role 'main.lyrics' enables split but missing min-width; "
                       "using design×50% fallback (150). Prefer declaring it in theme.css.\n"),
            std::string::npos)
      << debug;
  EXPECT_NE(debug.find("role 'main.both' enables split but missing min-height; using design×50% "
                       "fallback (100)."),
            std::string::npos)
      << debug;

  ASSERT_TRUE(drag.Begin(kSplitEdgeWest, 500, 300, runtime, RectMapFn(), kW));
  EXPECT_EQ(drag.startSize, 300);
  EXPECT_EQ(drag.peerMin, 250);  // half the 500 left of the pane
  drag.Update(540, 300, runtime, kW, kH, kW, kH);
  EXPECT_EQ(drag.sizes["main.lyrics"], 260);
  drag.Update(700, 300, runtime, kW, kH, kW, kH);
  EXPECT_EQ(drag.sizes["main.lyrics"], 150);
  drag.Update(460, 300, runtime, kW, kH, kW, kH);  // 40 to the left: 40 wider
  EXPECT_EQ(drag.sizes["main.lyrics"], 340);
  drag.Update(0, 300, runtime, kW, kH, kW, kH);  // up to the peer's minimum
  EXPECT_EQ(drag.sizes["main.lyrics"], kW - 250);

  // The layout puts the stored width against the right edge.
  const RenderRect r =
      ApplySplitSizeToRect(drag, skin.At("main.lyrics"), {500, 0, 800, 600}, kW, kW);
  EXPECT_EQ(r, (RenderRect{250, 0, 800, 600}));
  EXPECT_EQ(ScaledVisualLeft(drag.sizes, skin.At("main.lyrics"), kW, kW), 250);
}

TEST_F(MainSplitTest, ALongIdIsCutInTheReportWithoutSplittingACharacter) {
  // 5 + 121 bytes before a two-byte character that ends at byte 128, and one byte more.
  const std::string fits = "main." + std::string(121, 'x') + "\xC3\xA9";
  const std::string cut = "main." + std::string(122, 'z') + "\xC3\xA9";
  for (const std::string& head : {fits, cut}) {
    Visual(head + std::string(300, 'y'), 0, 0, 10, 10).splitEast = true;
  }
  CheckSplitRoleMinSizes(skin.package);
  EXPECT_NE(debug.find("role '" + fits + "' enables"), std::string::npos) << debug;
  EXPECT_NE(debug.find("role '" + cut.substr(0, 127) + "' enables"), std::string::npos) << debug;
}

TEST_F(MainSplitTest, NorthDragsStopAtThePeerMinimumAndAboveTheLowerPanesMinimum) {
  Band(280);
  ASSERT_TRUE(drag.Begin(kSplitEdgeNorth, 400, 290, runtime, RectMapFn(), kW));
  EXPECT_EQ(drag.visualId, "main.list");
  EXPECT_EQ(drag.startSize, 300);
  drag.Update(400, 250, runtime, kW, kH, kW, kH);
  EXPECT_EQ(drag.northTop, 260);
  drag.Update(400, 0, runtime, kW, kH, kW, kH);
  EXPECT_EQ(drag.northTop, 150);  // half the 300 above the band
  drag.Update(400, 590, runtime, kW, kH, kW, kH);
  EXPECT_EQ(drag.northTop, 450);  // the list keeps half its 300 above the window's bottom
  drag.Update(400, 590, runtime, kW, kH, kW, kH + 100);
  EXPECT_EQ(drag.northTop, 550);

  const RenderRect r = ApplySplitSizeToRect(drag, skin.At("main.list"), {0, 300, 800, 600}, kW, kW);
  EXPECT_EQ(r, (RenderRect{0, 550, 800, 700}));

  skin.At("main.list").flexY = 0;  // stops growing: the drag ends
  drag.Update(400, 300, runtime, kW, kH, kW, kH);
  EXPECT_EQ(drag.edge, kSplitEdgeNone);
  EXPECT_TRUE(drag.visualId.empty());
  EXPECT_EQ(drag.northTop, 550);
}

TEST_F(MainSplitTest, WithoutAStoredSizeThePaneKeepsItsLayoutRectangle) {
  Lyrics();
  const RenderRect base{500, 0, 800, 600};
  EXPECT_EQ(ApplySplitSizeToRect(drag, skin.At("main.lyrics"), base, kW, kW), base);
  drag.sizes["main.lyrics"] = 0;
  EXPECT_EQ(ApplySplitSizeToRect(drag, skin.At("main.lyrics"), base, kW, kW), base);
  EXPECT_FALSE(drag.Begin(kSplitEdgeNone, 500, 300, runtime, RectMapFn(), kW));
  EXPECT_FALSE(drag.Begin(kSplitEdgeEast, 500, 300, runtime, RectMapFn(), kW));
  EXPECT_EQ(drag.edge, kSplitEdgeNone);

  drag.sizes["main.lyrics"] = 301;
  drag.northTop = 3;
  drag.Rescale(96, 144);
  EXPECT_EQ(drag.sizes["main.lyrics"], 452);
  EXPECT_EQ(drag.northTop, 5);
  drag.Clear();
  EXPECT_TRUE(drag.sizes.empty());
  EXPECT_EQ(drag.northTop, 0);
}

}  // namespace

}  // namespace main_split_drag_test
