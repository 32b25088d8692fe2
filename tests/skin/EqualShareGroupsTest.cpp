/*
 * Checks how panes in a row divide a window's width when the bars between them share it equally.
 * Row builds the window, panes and bars and sets designW, so it has to run before Layout or
 * Widths. These compute one visual at a time, but the group's fitted sizes live in the shared
 * WindowLayoutState and carry over from one call to the next. Tests seed that state, lay the row
 * out, then compare the rectangles and often what the state holds afterwards.
 */
#include <gtest/gtest.h>

#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutState.h"
#include "skin/WindowVisualLayout.h"
#include "support/HandBuiltSkin.h"

namespace {

constexpr uint8_t kGrow = 2;
using Sizes = std::vector<int32_t>;

// A playlist window whose panes sit in a row, divided by bars flagged to share the width.
class EqualShareTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime.package = &skin.package; }
  // Panes of the given widths left to right from x 0, a bar of 6 after each but the last; the
  // design width is the row's width.
  void Row(const std::vector<std::string>& ids, const Sizes& widths, int32_t minWidth = 0) {
    // The first pass only adds up the width, because the window is added before its panes: three
    // panes of 200 with two bars give 612.
    int32_t x = 0;
    std::vector<std::pair<std::string, int32_t>> bars;
    for (size_t i = 0; i < ids.size(); ++i) {
      x += widths[i] + (i + 1 < ids.size() ? 6 : 0);
    }
    designW = x;
    skin.Add("playlist.window", SkinVisualKind::Window, 0, 0, designW, 400);
    x = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
      SkinRoleVisual& pane =
          skin.Add(ids[i], SkinVisualKind::List, x, 0, widths[i], 400, "playlist.window");
      pane.flexX = kGrow;
      pane.minWidth = minWidth;
      x += widths[i];
      if (i + 1 < ids.size()) {
        bars.emplace_back(ids[i], x);
        x += 6;
      }
    }
    for (size_t i = 0; i < bars.size(); ++i) {
      SkinRoleVisual& bar = skin.Add(BarId(i), SkinVisualKind::Separator, bars[i].second, 0, 6, 400,
                                     "playlist.window");
      bar.splitShare = true;
      bar.parts["before"] = ids[i];
      bar.parts["after"] = ids[i + 1];
    }
  }
  static std::string BarId(size_t i) { return "playlist.bar" + std::to_string(i); }
  RenderRect Layout(const std::string& id, int32_t cw) {
    // The base rectangle maps the design to the client size, and the layout state then adjusts it.
    // Height is 400 on both sides, so only the width varies.
    const SkinRoleVisual& v = skin.At(id);
    return ComputeWindowVisualRect(state, v, BaseVisualRect(runtime, v, designW, 400, cw, 400),
                                   runtime, designW, 400, cw, 400);
  }
  Sizes Widths(const std::vector<std::string>& ids, int32_t cw) {
    Sizes out;
    for (const std::string& id : ids) out.push_back(Layout(id, cw).Width());
    return out;
  }
  const Sizes& Group() { return state.equalGroups["playlist"].sizes; }

  ztest::HandBuiltSkin skin;
  SkinRuntime runtime;
  WindowLayoutState state;
  int32_t designW = 0;
  const std::vector<std::string> three{"playlist.p0", "playlist.p1", "playlist.p2"};
};

TEST_F(EqualShareTest, GrowthIsSharedEquallyWithTheRemainderFromTheLeft) {
  Row(three, {200, 200, 200});
  struct Case {
    int32_t client;
    Sizes sizes;
  };
  // Two bars of 6 leave 906 of 918, which is 306 more than the design's 600, so each pane gains
  // 102. At 919 one pixel is left over and goes to the first pane.
  for (const Case& c : {Case{918, {302, 302, 302}}, Case{919, {303, 302, 302}}}) {
    state.Reset();
    EXPECT_EQ(Widths(three, c.client), c.sizes) << c.client;
    EXPECT_EQ(Group(), c.sizes);
    EXPECT_EQ(state.equalGroups["playlist"].lastAvailable, c.client - 12);
    // A pane's size is stored under the bar to its right. The last pane has no such bar, hence the
    // separate #equal-last key.
    EXPECT_EQ(state.StoredSize(BarId(0)), c.sizes[0]);
    EXPECT_EQ(state.StoredSize("#equal-last:playlist"), c.sizes[2]);
    EXPECT_EQ(state.paneSizeClientWidths[BarId(0)], c.client);
  }
  // Panes and bars follow each other without gaps.
  EXPECT_EQ(Layout("playlist.bar0", 919).left, 303);
  EXPECT_EQ(Layout("playlist.p1", 919).left, 309);
  EXPECT_EQ(Layout("playlist.bar1", 919).left, 611);
  EXPECT_EQ(Layout("playlist.p2", 919).right, 919);
}

TEST_F(EqualShareTest, AShrunkWindowGivesEachPaneAtLeastItsMinimum) {
  Row(three, {200, 200, 200}, 100);
  // Only 288 is left for panes that need 300 together; the minimums win and the row runs past the
  // client width.
  EXPECT_EQ(Widths(three, 300), (Sizes{100, 100, 100}));
}

TEST_F(EqualShareTest, StoredSizesAreHonouredAsFarAsTheMinimumsAllow) {
  const std::vector<std::string> two{"playlist.p0", "playlist.p1"};
  Row(two, {302, 302}, 150);
  state.paneSizes[BarId(0)] = 500;
  // The panes have 604 to divide. 500 would leave the second only 104, so the first is cut to 604
  // - 150 = 454.
  EXPECT_EQ(Widths(two, designW), (Sizes{454, 150}));

  // A stored last pane below its minimum is raised to it before the growth is shared.
  state.Reset();
  state.paneSizes["#equal-last:playlist"] = 50;
  // 50 is raised to 150, which with the design's 302 makes 452. The missing 152 is split into 76
  // each: 378 and 226.
  EXPECT_EQ(Widths(two, designW), (Sizes{378, 226}));
}

TEST_F(EqualShareTest, TheTrackListIsServedFromTheLibraryFirst) {
  const std::vector<std::string> lib{"playlist.view_list", "playlist.library", "playlist.list"};
  Row(lib, {100, 300, 200});
  skin.At("playlist.view_list").minWidth = 50;
  skin.At("playlist.library").minWidth = 150;
  skin.At("playlist.list").minWidth = 120;
  // The sizes already add up to the available 600, so there is no growth to share, but the list is
  // 40 short of its 120. The library gives all 40, although view_list has room above its minimum
  // too.
  state.equalGroups["playlist"] = {{220, 300, 80}, designW - 12};
  EXPECT_EQ(Widths(lib, designW), (Sizes{220, 260, 120}));
  EXPECT_EQ(state.StoredSize(BarId(1)), 260);
}

TEST_F(EqualShareTest, UnflaggedBarsBetweenFlaggedOnesJoinTheGroup) {
  const std::vector<std::string> five{"playlist.p0", "playlist.p1", "playlist.p2", "playlist.p3",
                                      "playlist.p4"};
  Row(five, {100, 100, 100, 100, 100});
  skin.At(BarId(0)).splitShare = false;  // left of the flagged ones: a plain split bar
  skin.At(BarId(2)).splitShare = false;  // between them: joins
  // Called for its effect on the group; the widths are not needed. Panes p1 to p4 start from 400
  // and share the 80 extra, 20 each.
  Widths(five, designW + 80);
  EXPECT_EQ(Group(), (Sizes{120, 120, 120, 120}));
  EXPECT_EQ(Layout("playlist.p0", designW + 80).Width(), 180);  // the split bar's pane
}

TEST_F(EqualShareTest, HugeStoredSizesAreRepairedWithoutOverflow) {
  Row(three, {200, 200, 200}, 100);
  // The two large sizes add up to 4,000,000,000, beyond what int32_t can hold, so summing them
  // needs a wider type. The available width matches the stored 906, so the sizes have to be
  // repaired even though the window did not change.
  state.equalGroups["playlist"] = {{2'000'000'000, 2'000'000'000, 200}, 906};
  const Sizes widths = Widths(three, 918);
  // How the excess is taken away is left open: only the exact total and the minimums are fixed.
  EXPECT_EQ(widths[0] + widths[1] + widths[2], 906);
  for (const int32_t w : Group()) EXPECT_GE(w, 100);
}

TEST_F(EqualShareTest, ALiveDragShowsTheLeftPaneAtLeastAtItsMinimum) {
  Row(three, {200, 200, 200}, 100);
  Widths(three, 918);  // fitted: 302 each
  state.dragActive = true;
  state.dragSeparatorId = BarId(1);
  // The span covers both panes beside the dragged bar: p1 starts at 302 + 6 = 308 and p2 ends at
  // the client's edge, 918.
  state.dragSpanStart = 308;
  state.dragSpanEnd = 918;
  state.dragCurrentSize = 40;
  EXPECT_EQ(Layout("playlist.p1", 918).left, 308);
  // The dragged 40 is raised to the minimum of 100. The bar then stands at 408, and p2 fills the
  // rest from 414 to 918, which is 504.
  EXPECT_EQ(Layout("playlist.p1", 918).Width(), 100);
  EXPECT_EQ(Layout("playlist.bar1", 918).left, 408);
  EXPECT_EQ(Layout("playlist.p2", 918).left, 414);
  EXPECT_EQ(Layout("playlist.p2", 918).Width(), 504);
  EXPECT_EQ(Group(), (Sizes{302, 302, 302}));  // the drag reaches the group only through Update
}

}  // namespace
