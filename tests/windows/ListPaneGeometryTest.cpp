// Pane geometry: bar chips, thumbs and thumb drags, the wheel, the split, find box, rows and hit
// tests, and inputs at the edges.

#include <gtest/gtest.h>

#include "skin/SkinRuntime.h"
#include "support/HandBuiltSkin.h"
#include "windows/ListPaneBrowsing.h"
#include "windows/ListPaneState.h"
#include "windows/ListScrollGeometry.h"

namespace {

// Pins where the two list panes put their parts and which part a point hits, using one hand-built
// skin: a library at 0..400 and a track list at 410..710, each with ten rows of 30 above a 45
// pixel bar. The pane state asks this fake for the view mode and the slow-probe flag, which tests
// change to make chips appear or vanish. Drags are stateful: the start values must be in place
// before a pointer position is mapped. The last test feeds degenerate sizes and counts and checks
// only bounds.
class FakeBrowsing final : public ListPaneBrowsing {
 public:
  int32_t viewMode = 1;
  bool slowProbe = false;
  int32_t headerHeight = 120;
  int32_t LeftPaneViewMode() const override { return viewMode; }
  bool SlowDurationProbe() const override { return slowProbe; }
  int32_t LibraryPaneHeaderHeight() const override { return headerHeight; }
};

class ListPaneGeometryTest : public ::testing::Test {
 protected:
  ListPaneGeometryTest() {
    SkinRoleVisual& lib = skin_.Add("playlist.library", SkinVisualKind::List, 0, 0, 400, 345);
    lib.rowHeight = 30;
    SkinRoleVisual& list = skin_.Add("playlist.list", SkinVisualKind::List, 410, 0, 300, 345);
    list.rowHeight = 30;
    list.minWidth = 100;
    runtime_.package = &skin_.package;
    pane_.browsing = &browsing_;
    // These widths are set by hand to 47, the width a chip gets on a bar 45 high, so the expected
    // spans below can assume equal chips.
    pane_.menuButtonWidth = 47;
    pane_.viewListChipWidth = 47;
    pane_.categorySortChipWidth = 47;
  }
  SkinRoleVisual& Lib() { return skin_.At("playlist.library"); }

  ztest::HandBuiltSkin skin_;
  SkinRuntime runtime_;
  FakeBrowsing browsing_;
  ListPaneState pane_;
  const RectMapFn noMap_;
};

struct Span {
  int32_t left, right;
};
void ExpectSpan(const RenderRect& r, Span s, const char* what) {
  // A span of {0, 0} stands for "no chip": the rectangle must be empty, and its edges are not
  // compared.
  if (s.left == 0 && s.right == 0) {
    EXPECT_TRUE(r.IsEmpty()) << what;
    return;
  }
  EXPECT_EQ(r.left, s.left) << what;
  EXPECT_EQ(r.right, s.right) << what;
}

TEST_F(ListPaneGeometryTest, LibraryBarChipsStopBeforeTheFindChip) {
  struct Case {
    int32_t width;
    Span find, menu, viewList, categorySort;
  };
  // Chips start at 8 and stand 4 apart: 8 + 47 = 55, then 59 to 106, then 110. At width 400 the
  // category sort chip would end at 157, but it is cut to 155, 6 pixels before the find chip at
  // 161. At width 200 there is no find chip, so it keeps its full 47.
  const Case kCases[] = {{400, {161, 208}, {8, 55}, {59, 106}, {110, 155}},
                         {200, {0, 0}, {8, 55}, {59, 106}, {110, 157}}};
  for (const Case& c : kCases) {
    const RenderRect bar{0, 300, c.width, 345};
    ExpectSpan(pane_.FindChipRect(bar), c.find, "find");
    ExpectSpan(pane_.LibraryMenuButtonRect(bar, Lib()), c.menu, "menu");
    ExpectSpan(pane_.ViewListChipRect(bar, Lib()), c.viewList, "view list");
    ExpectSpan(pane_.CategorySortChipRect(bar, Lib()), c.categorySort, "category sort");
  }
  browsing_.viewMode = 0;  // the playlists view has no category sort
  EXPECT_TRUE(pane_.CategorySortChipRect({0, 300, 400, 345}, Lib()).IsEmpty());
  Lib().libraryScope = 1;  // playlists only: no menu, so no chips after it
  EXPECT_TRUE(pane_.LibraryMenuButtonRect({0, 300, 400, 345}, Lib()).IsEmpty());
  EXPECT_TRUE(pane_.ViewListChipRect({0, 300, 400, 345}, Lib()).IsEmpty());
}

TEST_F(ListPaneGeometryTest, TrackBarChipsFollowEachOtherExceptInTheQueue) {
  const RenderRect bar{0, 300, 300, 345};
  ExpectSpan(pane_.FooterLocateChipRect(bar), {8, 55}, "locate");
  ExpectSpan(pane_.SortChipRect(bar), {59, 106}, "sort");
  ExpectSpan(pane_.SlowProbeChipRect(bar), {0, 0}, "no probe");
  browsing_.slowProbe = true;
  ExpectSpan(pane_.SlowProbeChipRect(bar), {114, 161}, "probe");
  // The queue has no locate chip, so its sort chip moves up into the first slot, 8 to 55, instead
  // of leaving a hole.
  ListPaneState queue;
  queue.SetVisualIds("", ListPaneState::kQueueId);
  ExpectSpan(queue.FooterLocateChipRect(bar), {0, 0}, "queue locate");
  ExpectSpan(queue.SortChipRect(bar), {8, 55}, "queue sort");
}

TEST_F(ListPaneGeometryTest, ScrollThumbAtBothEnds) {
  const RenderRect strip{0, 0, 12, 200};
  struct Case {
    int32_t count, visible, top;
    RenderRect thumb;
  };
  // 10 of 1000 rows would give a thumb of 200 x 10 / 1000 = 2 pixels, so it is raised to 20 and
  // travels 180; a top row past 990 is treated as 990. With 20 rows the thumb is 100 high, and top
  // 5 of at most 10 puts it halfway along the remaining 100. Lists that fit have no thumb.
  const Case kCases[] = {{1000, 10, 0, {0, 0, 12, 20}},
                         {1000, 10, 990, {0, 180, 12, 200}},
                         {1000, 10, 5000, {0, 180, 12, 200}},
                         {20, 10, 5, {0, 50, 12, 150}},
                         {0, 10, 0, {}},
                         {1, 10, 0, {}},
                         {10, 10, 0, {}}};
  for (const Case& c : kCases) {
    EXPECT_EQ(ScrollThumbRect(strip, c.count, c.visible, c.top), c.thumb)
        << c.count << " " << c.top;
  }
  EXPECT_TRUE(ScrollThumbRect({0, 0, 0, 200}, 100, 10, 0).IsEmpty());
}

TEST_F(ListPaneGeometryTest, ThumbDragMapsThePointerOntoRows) {
  const RenderRect list{410, 0, 710, 300};  // 10 rows of 30 visible
  ASSERT_TRUE(pane_.BeginThumbDrag(5, skin_.At("playlist.list"), list, 1000, 0, 1));
  EXPECT_EQ(pane_.scrollDrag, 1);
  // Two numbers share one word: 30 in the upper 16 bits, and in the lower 16 the 5 at which the
  // thumb was pressed.
  EXPECT_EQ(pane_.thumbDragMetrics, (30u << 16) | 5u);
  struct Case {
    int32_t y, count, top;
  };
  const Case kCases[] = {{-100000, 1000, 0}, {100000, 1000, 990}, {5, 1000, 0},
                         {100000, 0, 0},     {100000, 1, 0},      {100000, 10, 0}};
  for (const Case& c : kCases) {
    // Seeded with an impossible row, so a case in which the call writes nothing fails. A list of
    // no height, below, is the one input that must leave the value alone.
    int32_t top = -7;
    pane_.ThumbDragTopRow(c.y, list, c.count, &top);
    EXPECT_EQ(top, c.top) << c.y << " " << c.count;
  }
  int32_t unchanged = 42;
  pane_.ThumbDragTopRow(0, {0, 0, 10, 0}, 1000, &unchanged);
  EXPECT_EQ(unchanged, 42);
  EXPECT_FALSE(pane_.BeginThumbDrag(5, skin_.At("playlist.list"), list, 10, 0, 1));  // all fit
}

TEST_F(ListPaneGeometryTest, WheelMovesThreeRowsAndTheBarIgnoresIt) {
  struct Case {
    int32_t x, y, delta;
    int32_t libraryTop, trackTop;
  };
  // Library rows area: 0..400 x 0..300; its bar 300..345. Track list at 410..710.
  const Case kCases[] =
      {
          {50, 50, -120, 3, 0},   {50, 50, -1200, 3, 0}, {50, 50, 120, 0, 0},
          {50, 320, -120, 0, 0},  {500, 50, -120, 0, 3}, {500, 320, -120, 0, 0},
          {900, 900, -120, 0, 3},  // empty space of the window scrolls the track list
      };
  for (const Case& c : kCases) {
    ListPaneState pane;
    pane.HandleWheel(c.x, c.y, c.delta, runtime_, noMap_, 1000, 1000);
    EXPECT_EQ(pane.topLibraryRow, c.libraryTop) << c.x << "," << c.y;
    EXPECT_EQ(pane.topTrackRow, c.trackTop) << c.x << "," << c.y;
  }
  ListPaneState bottom;
  // Three rows on would be 992, past the last page.
  bottom.topTrackRow = 989;
  bottom.HandleWheel(500, 50, -120, runtime_, noMap_, 1000, 1000);
  EXPECT_EQ(bottom.topTrackRow, 990);  // 1000 rows, 10 visible
  bottom.enabled = false;
  bottom.HandleWheel(500, 50, 120, runtime_, noMap_, 1000, 1000);
  EXPECT_EQ(bottom.topTrackRow, 990);
}

TEST_F(ListPaneGeometryTest, SplitDragClampsAtBothMinimums) {
  pane_.splitStartX = 400;
  pane_.splitStartWidth = 400;
  pane_.splitRightLimit = 710;  // 710 - 0 - 10 gap - 100 track minimum = 600
  struct Case {
    int32_t x, width;
  };
  // The width is the start width plus the pointer's travel: 450 gives 400 + 50. Moving to 0 would
  // give 0, which is raised to the library minimum of 120.
  const Case kCases[] = {{450, 450}, {0, 120}, {-5000, 120}, {5000, 600}};
  for (const Case& c : kCases) {
    pane_.DragLibrarySplitter(c.x, runtime_);
    EXPECT_EQ(pane_.libraryWidth, c.width) << c.x;
  }
}

TEST_F(ListPaneGeometryTest, FindBoxNeedsRoomAboveTheBar) {
  RenderRect box;
  ASSERT_TRUE(pane_.FindBoxRect(runtime_, noMap_, &box));
  EXPECT_EQ(box, (RenderRect{4, 279, 396, 300}));  // max(16, 30 x 7 / 10) = 21 high
  // The height is unchanged at 345, so it is the width of 40 that makes the box fail here.
  const RectMapFn narrow = [](const SkinRoleVisual&) { return RenderRect{0, 0, 40, 345}; };
  EXPECT_FALSE(pane_.FindBoxRect(runtime_, narrow, &box));
}

TEST_F(ListPaneGeometryTest, RowsAndHitsFollowTheTopRow) {
  pane_.topLibraryRow = 10;
  RenderRect r;
  EXPECT_FALSE(pane_.LibraryRowRect(9, runtime_, noMap_, 1000, &r));  // above the top row
  ASSERT_TRUE(pane_.LibraryRowRect(12, runtime_, noMap_, 1000, &r));
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right, 400 - 12 - 4);  // left of the scroll strip
  int32_t row = 0;
  // Slot 95 / 30 = 3 below top row 10 gives row 13. The strip at x 395 belongs to the pane but to
  // no row, so the row is reset to -1.
  EXPECT_EQ(pane_.HitTestLibrary(50, 95, runtime_, noMap_, 1000, &row), ListPaneHit::Row);
  EXPECT_EQ(row, 13);
  EXPECT_EQ(pane_.HitTestLibrary(395, 95, runtime_, noMap_, 1000, &row), ListPaneHit::Pane);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(pane_.HitTestLibrary(20, 320, runtime_, noMap_, 1000, &row), ListPaneHit::LibraryMenu);
  EXPECT_EQ(pane_.HitTestLibrary(120, 320, runtime_, noMap_, 1000, &row),
            ListPaneHit::CategorySortChip);
  EXPECT_EQ(pane_.HitTestTracks(420, 320, runtime_, noMap_, 1000, &row), ListPaneHit::LocateChip);
  EXPECT_EQ(pane_.HitTestTracks(470, 320, runtime_, noMap_, 1000, &row), ListPaneHit::SortChip);
  // With two rows, y 95 falls in empty space below them: still the pane, not a row.
  EXPECT_EQ(pane_.HitTestTracks(420, 95, runtime_, noMap_, 2, &row), ListPaneHit::Pane);
  EXPECT_EQ(pane_.HitTestTracks(100, 95, runtime_, noMap_, 1000, &row), ListPaneHit::Outside);
  // State 0 hides the list, so even a point inside its rectangle misses. This stays last because
  // it changes the shared runtime.
  runtime_.SetVisualState("playlist.list", 0);
  EXPECT_EQ(pane_.HitTestTracks(420, 95, runtime_, noMap_, 1000, &row), ListPaneHit::Outside);
}

TEST_F(ListPaneGeometryTest, BadInputsGiveSaneRectangles) {
  const int32_t kCounts[] = {0, 1, 10000000, INT32_MAX};
  const RenderRect kRects[] = {{0, 0, 1, 1},
                               {0, 0, 0, 0},
                               {0, 0, 700, 440},
                               {INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX}};
  Lib().rowHeight = 0;
  skin_.At("playlist.list").height = 0;
  for (const RenderRect& rect : kRects) {
    const RectMapFn map = [rect](const SkinRoleVisual&) { return rect; };
    for (const int32_t count : kCounts) {
      ListPaneState pane;
      // One past the last row, so every calculation starts from a top row that is out of range.
      pane.topLibraryRow = count;
      int32_t row = 0;
      // The middle is taken as top plus half the height, since adding top and bottom would
      // overflow for the rectangle at INT32_MAX.
      for (const int32_t y : {rect.top, rect.bottom - 1, rect.top + (rect.bottom - rect.top) / 2}) {
        const ListPaneHit hit = pane.HitTestLibrary(rect.left, y, runtime_, map, count, &row);
        // Any answer but Row is accepted; a Row answer must name an existing row, so with a count
        // of 0 it can never be right.
        EXPECT_TRUE(hit != ListPaneHit::Row || (row >= 0 && row < count));
      }
      ListArea a;
      if (pane.ListAreaOf(false, runtime_, map, count, &a)) {
        EXPECT_GE(a.rows.Height(), 0);
        EXPECT_GE(a.visibleRows, 0);
        const RenderRect thumb = ScrollThumbRect(a.strip, count, a.visibleRows, count);
        EXPECT_TRUE(thumb.IsEmpty() ||
                    (thumb.top >= a.strip.top && thumb.bottom <= a.strip.bottom));
      }
      pane.HandleWheel(rect.left, rect.top, -120, runtime_, map, count, count);
      EXPECT_GE(pane.topTrackRow, 0);
    }
  }
}

}  // namespace
