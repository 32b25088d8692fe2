/*
 * Checks how a separator finds the panes on its two sides and how far it may be dragged between
 * them. ResolveSeparatorParts uses the bar's own "before" and "after" lists when both are filled,
 * and otherwise looks for panes next to the bar. The resulting id lists are what the flexibility
 * check and the size clamp work on. A runtime adds visibility to the package's geometry, so the
 * same query can succeed on the package and fail on the runtime.
 */
#include "skin/SeparatorParts.h"

#include <gtest/gtest.h>

#include "support/HandBuiltSkin.h"
#include "foundation/MulDiv.h"
#include "skin/SkinRuntime.h"

namespace separator_parts_test {

namespace {

constexpr uint8_t kGrow = 2;

// A playlist window with a library pane, a 6-wide bar and a list pane, all growing along x.
class SeparatorTest : public ::testing::Test {
 protected:
  // Along x the library covers 0 to 200, the bar 200 to 206 and the list 206 to 600; the edge
  // values in the tests are counted from these.
  void SetUp() override {
    skin.Add("playlist.window", SkinVisualKind::Window, 0, 0, 600, 400);
    Pane("playlist.lib", 0, 0, 200, 400);
    skin.Add("playlist.sep", SkinVisualKind::Separator, 200, 0, 6, 400, "playlist.window");
    Pane("playlist.list", 206, 0, 394, 400);
    runtime.package = &skin.package;
  }
  SkinRoleVisual& Pane(const std::string& id, int32_t x, int32_t y, int32_t w, int32_t h) {
    SkinRoleVisual& v = skin.Add(id, SkinVisualKind::List, x, y, w, h, "playlist.window");
    v.flexX = kGrow;
    return v;
  }
  SkinRoleVisual& Sep() { return skin.At("playlist.sep"); }
  // Without a runtime, hidden visuals still count; with one, hidden panes and a hidden bar drop
  // out.
  bool Resolve(SkinRuntime* rt = nullptr) {
    return ResolveSeparatorParts(Sep(), skin.package, &before, &after, rt);
  }

  ztest::HandBuiltSkin skin;
  SkinRuntime runtime;
  // Overwritten by Resolve; the tests read them only after it has returned true.
  SeparatorIdList before, after;
};

TEST(SeparatorIdList, SplitsAtCommasAndSemicolonsAndTrims) {
  struct Case {
    std::string_view text;
    SeparatorIdList ids;
  };
  // Empty pieces vanish, but order and duplicates are kept: "a" twice gives two entries.
  const Case kCases[] = {
      {"a, b;;c ", {"a", "b", "c"}},
      {"\ta\r\n,a", {"a", "a"}},
      {"", {}},
      {" ; , ", {}},
      {"one", {"one"}},
  };
  for (const Case& c : kCases) EXPECT_EQ(ParseSeparatorIdList(c.text), c.ids) << c.text;
}

TEST_F(SeparatorTest, WithoutBothPartsTheNearestFlexibleNeighboursAreFound) {
  ASSERT_TRUE(Resolve());
  EXPECT_EQ(before, SeparatorIdList{"playlist.lib"});
  EXPECT_EQ(after, SeparatorIdList{"playlist.list"});
  // This pane ends at 10, far from the bar. Detection cannot pick it, so it would appear in the
  // result only if the one-sided list were used.
  Pane("playlist.a", 0, 0, 10, 400);
  Sep().parts["before"] = "playlist.a";
  Sep().parts["after"] = "";  // one side only: still detection
  ASSERT_TRUE(Resolve());
  EXPECT_EQ(before, SeparatorIdList{"playlist.lib"});

  skin.At("playlist.lib").flexX = 0;  // neither growing nor split: no candidate
  EXPECT_FALSE(Resolve());
  // A pane that does not grow still qualifies when it is marked as split on the side facing the
  // bar.
  skin.At("playlist.lib").splitEast = true;
  EXPECT_TRUE(Resolve());
}

TEST_F(SeparatorTest, DetectionReachesTwoUnitsOverTheBarAndPrefersEarlierPaint) {
  struct Case {
    int32_t libRight;
    bool found;
  };
  // The pane starts at 0, so its width is its right edge. Accepted edges run from 200 - (6 + 4) =
  // 190 to 200 + 2 = 202.
  for (const Case c : {Case{202, true}, Case{203, false}, Case{190, true}, Case{189, false}}) {
    skin.At("playlist.lib").width = c.libRight;
    EXPECT_EQ(Resolve(), c.found) << c.libRight;
  }
  skin.At("playlist.lib").width = 200;
  Pane("playlist.twin", 100, 0, 100, 400);  // same right edge, painted later
  ASSERT_TRUE(Resolve());
  EXPECT_EQ(before, SeparatorIdList{"playlist.lib"});
}

TEST_F(SeparatorTest, DetectionAllowsAGapOfTheBarsThicknessPlusFour) {
  Sep().width = 1;                   // bar 200 .. 201
  skin.At("playlist.list").x = 206;  // gap 5 = 1 + 4
  EXPECT_TRUE(Resolve());
  skin.At("playlist.list").x = 207;
  EXPECT_FALSE(Resolve());
  // Puts the list back against the bar, so the failure below can come only from the heights: 0 to
  // 100 on one side, 200 to 300 on the other.
  skin.At("playlist.list").x = 201;
  EXPECT_TRUE(Resolve());
  skin.At("playlist.lib").height = 100;  // both beside the bar, but not facing each other
  skin.At("playlist.list").y = 200;
  skin.At("playlist.list").height = 100;
  EXPECT_FALSE(Resolve());
}

TEST_F(SeparatorTest, ExplicitPartsKeepWhatFacesTheBarAndTheOtherSide) {
  // Panes named explicitly need not lie near the bar: both sides are 50 units away, more than
  // detection allows. They must still overlap the bar along y and face a pane on the other side.
  // Ids that do not exist are skipped.
  Pane("playlist.a", 0, 0, 150, 100);
  Pane("playlist.b", 0, 200, 150, 100);
  Pane("playlist.c", 250, 0, 150, 100);
  Pane("playlist.above", 0, -50, 150, 50);  // above the bar: no y overlap
  Sep().parts["before"] = "playlist.a, playlist.b; playlist.above, playlist.none";
  Sep().parts["after"] = "playlist.c";
  ASSERT_TRUE(Resolve());
  EXPECT_EQ(before, SeparatorIdList{"playlist.a"});  // b faces no after pane
  EXPECT_EQ(after, SeparatorIdList{"playlist.c"});

  runtime.SetVisualState("playlist.a", 0);
  EXPECT_FALSE(Resolve(&runtime));  // the hidden pane leaves nothing before
  ASSERT_TRUE(Resolve());
  EXPECT_EQ(before, SeparatorIdList{"playlist.a"});
  // Shows the pane again first, so that the hidden bar is the only reason for the failure.
  runtime.SetVisualState("playlist.a", 1);
  runtime.SetVisualState("playlist.sep", 0);
  EXPECT_FALSE(Resolve(&runtime));
}

TEST_F(SeparatorTest, SeparatorsAreFoundByTheirPanes) {
  EXPECT_EQ(skin.package.FindSeparatorBetween("playlist.lib", "playlist.list"), "playlist.sep");
  // The order of the arguments counts: the pane before the bar comes first, and swapped panes give
  // an empty id.
  EXPECT_EQ(skin.package.FindSeparatorBetween("playlist.list", "playlist.lib"), "");
  EXPECT_EQ(runtime.FindVisibleSeparatorBetween("playlist.lib", "playlist.list"), "playlist.sep");
  runtime.SetVisualState("playlist.sep", 0);
  EXPECT_EQ(runtime.FindVisibleSeparatorBetween("playlist.lib", "playlist.list"), "");
  EXPECT_EQ(skin.package.FindSeparatorBetween("playlist.lib", "playlist.list"), "playlist.sep");
}

// One unsuitable pane is enough to refuse the drag: a flexX of 1, an id that does not exist, or a
// hidden pane.
TEST_F(SeparatorTest, OnlyPanesThatAllGrowMayBeDragged) {
  ASSERT_TRUE(Resolve());
  EXPECT_TRUE(SeparatorPanesFlexible(Sep(), runtime, before, after));
  skin.At("playlist.list").flexX = 1;
  EXPECT_FALSE(SeparatorPanesFlexible(Sep(), runtime, before, after));
  skin.At("playlist.list").flexX = kGrow;
  EXPECT_FALSE(SeparatorPanesFlexible(Sep(), runtime, {"playlist.none"}, after));
  runtime.SetVisualState("playlist.lib", 0);
  EXPECT_FALSE(SeparatorPanesFlexible(Sep(), runtime, before, after));
}

TEST_F(SeparatorTest, PaneMinimumsPreferSplitMinimumsThenStyleThenHalfTheSize) {
  skin.monitors.SetSingle(1920, 1080);  // main window scale 65/96
  SkinRoleVisual v;
  struct Case {
    int32_t splitHMin, minWidth, width;
    int32_t design;  // before scaling
  };
  // The chosen value is halved, styled or split first and scaled afterwards. Half of 3 is taken as
  // 1, and a width of 0 still gives a minimum of 1.
  for (const Case c : {Case{0, 0, 3, 1}, Case{0, 0, 10, 5}, Case{0, 0, 0, 1}, Case{0, 80, 10, 80},
                       Case{120, 80, 10, 120}}) {
    v.splitHMin = c.splitHMin;
    v.minWidth = c.minWidth;
    v.width = c.width;
    EXPECT_EQ(SplitPaneMinSize(v, true), std::max(1, MulDiv(c.design, 65, 96))) << c.width;
  }
  // With neither minimum set, half the height counts: 300 / 2 = 150 before scaling.
  v.height = 300;
  v.splitMinSize = 0;
  v.minHeight = 0;
  EXPECT_EQ(SplitPaneMinSize(v, false), MulDiv(150, 65, 96));
  v.splitMinSize = 40;  // governs splits along y only
  EXPECT_EQ(SplitPaneMinSize(v, false), MulDiv(40, 65, 96));
}

TEST_F(SeparatorTest, DraggedSizesStayBetweenTheMinimums) {
  skin.At("playlist.lib").splitHMin = 120;
  skin.At("playlist.list").splitHMin = 200;
  // In a span of 300 the after pane's minimum leaves 300 - 6 - 200 = 94, less than the 120 needed
  // before the bar. The before side wins, whatever size is proposed.
  for (const int32_t proposed : {-50, 0, 120, 150, 400}) {
    EXPECT_EQ(
        ClampSeparatorSize(Sep(), runtime, {"playlist.lib"}, {"playlist.list"}, proposed, 300), 120)
        << proposed;
  }
  struct Case {
    int32_t proposed, size;
  };
  // With 1000 units there is room: sizes may run from 120 to 1000 - 6 - 200 = 794.
  for (const Case c : {Case{50, 120}, Case{500, 500}, Case{900, 794}}) {
    EXPECT_EQ(
        ClampSeparatorSize(Sep(), runtime, {"playlist.lib"}, {"playlist.list"}, c.proposed, 1000),
        c.size)
        << c.proposed;
  }
  // The upper limit is measured from the start of the before side: 1000 - 40 - 6 - 200 = 754.
  skin.At("playlist.lib").x = 40;  // the before side starts later: less room
  EXPECT_EQ(ClampSeparatorSize(Sep(), runtime, {"playlist.lib"}, {"playlist.list"}, 900, 1000),
            754);
  // An unknown pane contributes no minimum, so the lower limit is 1.
  EXPECT_EQ(ClampSeparatorSize(Sep(), runtime, {"playlist.none"}, {"playlist.list"}, -5, 1000), 1);
}

TEST_F(SeparatorTest, EqualShareGroupsCountTheirPanes) {
  EXPECT_EQ(EqualSharePaneCount(runtime, Sep()), 0);  // not flagged
  // Four panes 100 wide with flagged bars between them.
  skin.At("playlist.lib").width = 100;
  skin.At("playlist.list").x = 326;
  skin.At("playlist.list").width = 100;
  Sep().x = 100;
  Sep().splitShare = true;
  Pane("playlist.p2", 106, 0, 104, 400);
  skin.Add("playlist.sep2", SkinVisualKind::Separator, 210, 0, 6, 400, "playlist.window")
      .splitShare = true;
  Pane("playlist.p3", 216, 0, 104, 400);
  skin.Add("playlist.sep3", SkinVisualKind::Separator, 320, 0, 6, 400, "playlist.window")
      .splitShare = true;
  EXPECT_EQ(EqualSharePaneCount(runtime, skin.At("playlist.sep2")), 4);
  EXPECT_EQ(EqualSharePaneCount(runtime, skin.At("playlist.sep")), 4);
  skin.At("playlist.sep2").splitShare = false;  // between flagged bars: still in the group
  EXPECT_EQ(EqualSharePaneCount(runtime, skin.At("playlist.sep3")), 4);
  // Asked about directly, a bar without the flag has no group, even though it still links its
  // neighbours' group.
  EXPECT_EQ(EqualSharePaneCount(runtime, skin.At("playlist.sep2")), 0);
  // The unflagged second bar now has a flagged bar on one side only, so the group shrinks to the
  // two panes around the first bar.
  skin.At("playlist.sep3").horizontal = true;  // splits along y: out, and sep2 with it
  EXPECT_EQ(EqualSharePaneCount(runtime, skin.At("playlist.sep")), 2);
}

}  // namespace

}  // namespace separator_parts_test
