/*
 * Checks how WindowLayoutState rescales, stores, measures and resets the pane sizes a user has
 * dragged. Each test fills a plain state object, makes the call and compares the maps and drag
 * fields that result. Sizes are keyed by separator id, and the client width or height they were
 * stored at sits in parallel maps under the same key.
 */
#include "skin/WindowLayoutState.h"

#include <gtest/gtest.h>

#include "skin/SkinRoleVisual.h"

namespace {

TEST(WindowLayoutState, RescaleKeepsLengthsPositiveAndSpanEdgesSigned) {
  WindowLayoutState s;
  s.paneSizes = {{"a", 3}, {"b", 1}, {"c", 0}, {"d", -5}};
  s.paneSizeClientWidths = {{"a", 800}};
  s.paneSizeClientHeights = {{"a", 1}};
  s.equalGroups["playlist"] = {{300, 1, 0}, 601};
  s.dragStartSize = 240;
  s.dragSpanStart = -40;
  s.dragSpanEnd = 900;
  s.dragPressCoord = 500;
  s.dragEqualIndex = 2;
  s.Rescale(10000, 6750);
  // The scale is 6750/10000 = 0.675. A positive length is rounded but stays at least 1: 3 gives
  // 2.025, so 2, while 1 gives 0.675, so 1. Zero and negative entries pass through unchanged.
  EXPECT_EQ(s.paneSizes["a"], 2);
  EXPECT_EQ(s.paneSizes["b"], 1);
  EXPECT_EQ(s.paneSizes["c"], 0);
  EXPECT_EQ(s.paneSizes["d"], -5);
  EXPECT_EQ(s.paneSizeClientWidths["a"], 540);
  EXPECT_EQ(s.paneSizeClientHeights["a"], 1);
  // Halves round up here: 300 × 0.675 = 202.5 becomes 203.
  EXPECT_EQ(s.equalGroups["playlist"].sizes, (std::vector<int32_t>{203, 1, 0}));
  EXPECT_EQ(s.equalGroups["playlist"].lastAvailable, 406);
  EXPECT_EQ(s.dragStartSize, 162);
  // Span edges are positions, so they may be negative and get no minimum of 1: -40 becomes -27.
  EXPECT_EQ(s.dragSpanStart, -27);
  EXPECT_EQ(s.dragSpanEnd, 608);
  // The press coordinate and the pane index are not lengths and must survive the rescale.
  EXPECT_EQ(s.dragPressCoord, 500);
  EXPECT_EQ(s.dragEqualIndex, 2);

  // A zero, negative or equal "from" scale must leave the state as it was.
  for (const auto& [from, to] : {std::pair{0, 6750}, std::pair{6750, 6750}, std::pair{-1, 100}}) {
    WindowLayoutState t = s;
    t.Rescale(from, to);
    EXPECT_EQ(t.paneSizes, s.paneSizes) << from;
    EXPECT_EQ(t.dragSpanStart, s.dragSpanStart) << from;
  }
}

TEST(WindowLayoutState, StoreSplitSizesKeysPanesByTheSeparatorAfterThemAndTheLastByGroup) {
  SkinRoleVisual a, b;
  a.id = "A";
  b.id = "B";
  for (const int32_t width : {900, 0}) {
    WindowLayoutState s;
    s.paneSizes = {{"B", 77}};
    s.paneSizeClientWidths = {{"B", 1}};
    s.paneSizeClientHeights = {{"B", 1}};
    s.StoreSplitSizes("playlist", {&a, &b}, {200, 0, 150}, width);
    EXPECT_EQ(s.StoredSize("A"), 200);
    EXPECT_EQ(s.StoredSize("#equal-last:playlist"), 150);
    // B's pane has size 0, so its old 77 must go, together with the width and height stored beside
    // it.
    EXPECT_EQ(s.StoredSize("B"), 0);
    EXPECT_EQ(s.paneSizes.count("B") + s.paneSizeClientWidths.count("B") +
                  s.paneSizeClientHeights.count("B"),
              0u);
    if (width > 0) {
      EXPECT_EQ(s.paneSizeClientWidths,
                (decltype(s.paneSizeClientWidths){{"A", 900}, {"#equal-last:playlist", 900}}));
    } else {
      EXPECT_TRUE(s.paneSizeClientWidths.empty());
    }
  }
  WindowLayoutState s;
  s.StoreSplitSizes("playlist", {&a}, {}, 900);  // no panes: nothing
  // A null separator gives its pane no key, so the 5 is dropped; the last pane is still stored
  // under the group.
  s.StoreSplitSizes("playlist", {nullptr}, {5, 6}, 900);
  EXPECT_EQ(s.paneSizes, (decltype(s.paneSizes){{"#equal-last:playlist", 6}}));
}

TEST(WindowLayoutState, GrowthIsMeasuredFromTheStoredWidthElseTheDesign) {
  WindowLayoutState s;
  s.paneSizeClientWidths["sep"] = 800;
  s.paneSizeClientHeights["tall"] = 500;
  EXPECT_EQ(s.GrowthSinceStored(true, "sep", 1000, 700), 200);
  EXPECT_EQ(s.GrowthSinceStored(true, "other", 1000, 700), 300);
  EXPECT_EQ(s.GrowthSinceStored(false, "sep", 1000, 700), 300);  // the heights hold none
  // Growth is signed: 400 now against 500 stored gives -100.
  EXPECT_EQ(s.GrowthSinceStored(false, "tall", 400, 700), -100);
}

TEST(WindowLayoutState, ResetClearsSizesAndDragButKeepsTheFoldAndAxis) {
  WindowLayoutState s;
  s.libraryNavigationCollapsed = true;
  s.dragAlongX = false;
  s.paneSizes["a"] = 4;
  s.paneSizeClientWidths["a"] = 4;
  s.equalGroups["x"].lastAvailable = 9;
  s.dragActive = true;
  s.dragSeparatorId = "a";
  s.dragLimit = 7;
  s.dragEqualIndex = 1;
  s.Reset();
  EXPECT_TRUE(s.libraryNavigationCollapsed);
  EXPECT_FALSE(s.dragAlongX);
  EXPECT_TRUE(s.paneSizes.empty() && s.paneSizeClientWidths.empty() && s.equalGroups.empty());
  EXPECT_FALSE(s.dragActive);
  EXPECT_TRUE(s.dragSeparatorId.empty());
  EXPECT_EQ(s.dragLimit, 0);
  EXPECT_EQ(s.dragEqualIndex, -1);
}

}  // namespace
