/*
 * Runs separator drags on a hand-built playlist window and checks the sizes they leave behind.
 * Begin finds the bar under the point and records the start values in WindowLayoutState, Update
 * turns pointer positions into clamped sizes stored there, and End closes the drag but keeps the
 * sizes. The layout functions read the same state, so a stored size shows up in the next computed
 * rectangle. Hit testing, equal-share groups and the list of visuals a drag moves are checked on
 * the same fixture.
 */
#include "skin/SeparatorDrag.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutState.h"
#include "skin/WindowVisualLayout.h"
#include "support/HandBuiltSkin.h"

namespace separator_drag_test {

namespace {

// The flexX value of a pane that grows along x; a bar can be dragged only between such panes.
constexpr uint8_t kGrow = 2;
constexpr int32_t kClientW = 612;
constexpr int32_t kClientH = 400;

// A playlist window 612 × 400: two growing panes around a 6-wide bar, rectangles from the
// window layout as the windows would map them.
class SeparatorDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime keeps a pointer to the package, so visuals a test adds or changes later are seen
    // without another setup step.
    runtime.package = &skin.package;
    skin.Add("playlist.window", SkinVisualKind::Window, 0, 0, kClientW, kClientH);
    Row("playlist.left", 240);
  }
  // Left pane of the given width, the bar, the right pane up to the window's edge.
  void Row(const std::string& left, int32_t width) {
    // With a width of 240 the bar covers 240 to 246 and the right pane gets the remaining 612 -
    // 246 = 366.
    Pane(left, 0, width);
    Bar("playlist.sep", width, left, "playlist.right");
    Pane("playlist.right", width + 6, kClientW - width - 6);
  }
  SkinRoleVisual& Pane(const std::string& id, int32_t x, int32_t w) {
    SkinRoleVisual& v = skin.Add(id, SkinVisualKind::List, x, 0, w, kClientH, "playlist.window");
    v.flexX = kGrow;
    return v;
  }
  SkinRoleVisual& Bar(const std::string& id, int32_t x, const std::string& before,
                      const std::string& after) {
    SkinRoleVisual& v =
        skin.Add(id, SkinVisualKind::Separator, x, 0, 6, kClientH, "playlist.window");
    v.parts["before"] = before;
    v.parts["after"] = after;
    return v;
  }
  // Reads the state on each call instead of capturing sizes, so rectangles asked for after an
  // Update already include the dragged size.
  RectMapFn Map() {
    return [this](const SkinRoleVisual& v) {
      return ComputeWindowVisualRect(
          state, v, BaseVisualRect(runtime, v, kClientW, kClientH, kClientW, kClientH), runtime,
          kClientW, kClientH, kClientW, kClientH);
    };
  }
  // Press just inside the bar's left edge, move by dx, release; the stored size of the bar.
  int32_t Drag(int32_t dx, const std::string& bar = "playlist.sep") {
    // The bar's position comes from the current layout, so a second Drag in the same test starts
    // where the first one left the bar.
    const int32_t x = Map()(skin.At(bar)).left + 1;
    EXPECT_TRUE(SeparatorDrag::Begin(state, x, 200, runtime, Map(), kClientW));
    EXPECT_EQ(state.dragSeparatorId, bar);
    SeparatorDrag::Update(state, x + dx, 200, runtime, kClientW, kClientH);
    const int32_t size = state.StoredSize(bar);
    SeparatorDrag::End(state);
    return size;
  }

  // Declared before the runtime and so destroyed after it, because the runtime points into this
  // object's package.
  ztest::HandBuiltSkin skin;
  SkinRuntime runtime;
  WindowLayoutState state;
};

// Rectangles include their left and top edges and exclude right and bottom: x = 246 misses the
// first bar, and at y = 300 the upper bar no longer holds the point, so the lower one is hit.
TEST_F(SeparatorDragTest, TheTopmostBarHoldsThePointWithinItsLeftAndTopEdgesOnly) {
  Bar("playlist.over", 240, "playlist.left", "playlist.right");  // later in paint order
  std::map<std::string, RenderRect> rects{{"playlist.sep", {240, 0, 246, 400}},
                                          {"playlist.over", {243, 100, 250, 300}}};
  // Hand-written rectangles replace the layout, so the two bars can overlap only in part. A visual
  // without an entry gets an empty rectangle.
  const RectMapFn map = [&](const SkinRoleVisual& v) { return rects[v.id]; };
  struct Case {
    int32_t x, y;
    const char* hit;  // nullptr: none
  };
  const Case kCases[] = {
      {244, 150, "playlist.over"}, {241, 150, "playlist.sep"}, {244, 50, "playlist.sep"},
      {240, 0, "playlist.sep"},    {246, 50, nullptr},         {244, 400, nullptr},
      {243, 100, "playlist.over"}, {250, 150, nullptr},        {245, 300, "playlist.sep"},
  };
  const SkinSeparatorSplit split;
  for (const Case& c : kCases) {
    std::string hit = "untouched";
    // On a miss the id must stay as the caller left it, which the preset text reveals.
    EXPECT_EQ(split.HitTestVisual(c.x, c.y, runtime, map, &hit), c.hit != nullptr) << c.x << c.y;
    EXPECT_EQ(hit, c.hit ? c.hit : "untouched") << c.x << "," << c.y;
  }
  // The point lies on both bars, but without a mapping function there are no rectangles to test.
  EXPECT_FALSE(split.HitTestVisual(244, 150, runtime, RectMapFn(), nullptr));
}

TEST_F(SeparatorDragTest, BarsBetweenPanesThatDoNotGrowAreSeenButNotDragged) {
  // One pane that does not grow is enough. HitTestVisual looks at the bar alone, while
  // HitTestSeparatorAt and Begin also ask whether the panes can change size.
  skin.At("playlist.right").flexX = 0;
  std::string id = "untouched";
  EXPECT_TRUE(SkinSeparatorSplit().HitTestVisual(243, 200, runtime, Map(), &id));
  EXPECT_EQ(id, "playlist.sep");
  id = "untouched";
  EXPECT_FALSE(HitTestSeparatorAt(243, 200, runtime, Map(), &id));
  EXPECT_EQ(id, "untouched");
  EXPECT_FALSE(SeparatorDrag::Begin(state, 243, 200, runtime, Map(), kClientW));
  EXPECT_FALSE(state.dragActive);
}

TEST_F(SeparatorDragTest, AMoveProposesTheStartSizePlusTheDistanceWithinTheClamp) {
  // The press is 3 units inside the bar. Sizes follow the distance from this point, so the bar
  // does not jump: moving to 278 gives 240 + 35 = 275.
  ASSERT_TRUE(SeparatorDrag::Begin(state, 243, 200, runtime, Map(), kClientW));
  EXPECT_TRUE(state.dragActive);
  EXPECT_TRUE(state.dragAlongX);
  EXPECT_EQ(state.dragStartSize, 240);
  EXPECT_EQ(state.dragSpanStart, 0);
  EXPECT_EQ(state.dragLimit, kClientW);
  // A value of -1 means that the bar is not part of an equal-share group.
  EXPECT_EQ(state.dragEqualIndex, -1);
  SeparatorDrag::Update(state, 278, 200, runtime, kClientW, kClientH);
  EXPECT_EQ(state.dragCurrentSize, 275);
  EXPECT_EQ(state.StoredSize("playlist.sep"), 275);
  // The client width is kept with the size, so a stored size can be related to the window it was
  // chosen in.
  EXPECT_EQ(state.paneSizeClientWidths["playlist.sep"], kClientW);
  // The right pane keeps its minimum (half its 366) beside the bar; the left its 120.
  SeparatorDrag::Update(state, 600, 200, runtime, kClientW, kClientH);
  // The move asks for 240 + 357 = 597 but is held at 612 - 6 - 183 = 423.
  EXPECT_EQ(state.StoredSize("playlist.sep"), kClientW - 6 - 183);
  SeparatorDrag::Update(state, 0, 200, runtime, kClientW, kClientH);
  EXPECT_EQ(state.StoredSize("playlist.sep"), 120);

  // Release keeps the size and the next layout shows it.
  SeparatorDrag::Update(state, 278, 200, runtime, kClientW, kClientH);
  SeparatorDrag::End(state);
  EXPECT_FALSE(state.dragActive);
  EXPECT_TRUE(state.dragSeparatorId.empty());
  EXPECT_EQ(state.StoredSize("playlist.sep"), 275);
  EXPECT_EQ(Map()(skin.At("playlist.left")).Width(), 275);
  EXPECT_EQ(Map()(skin.At("playlist.sep")).left, 275);
  // A move after the release changes nothing.
  SeparatorDrag::Update(state, 400, 200, runtime, kClientW, kClientH);
  EXPECT_EQ(state.StoredSize("playlist.sep"), 275);
}

TEST_F(SeparatorDragTest, TheLibraryPaneKeepsRoomForItsButtons) {
  skin.monitors.SetSingle(1920, 1080);  // UI scale 0.675: 65/96
  // Starts over with a library pane in place of the left one, since the room for buttons depends
  // on that pane.
  skin.package.visuals.clear();
  skin.Add("playlist.window", SkinVisualKind::Window, 0, 0, kClientW, kClientH);
  Row("playlist.library", 240);
  skin.At("playlist.library").minWidth = 50;
  skin.Add("playlist.lib_del", SkinVisualKind::Button, 180, 370, 24, 24, "playlist.window");
  // The move asks for 240 - 350 = -110, so the result is the lower limit itself.
  EXPECT_EQ(Drag(-350), 138);  // sc(180 + 24) = 204 × 65 / 96
  // State 0 hides the button. Its right edge then no longer counts and the smaller minimum
  // applies.
  runtime.SetVisualState("playlist.lib_del", 0);
  EXPECT_EQ(Drag(-350), 34);  // the library's own minimum, sc(50)
}

TEST_F(SeparatorDragTest, ADragInAnEqualShareGroupMovesThePairBesideTheGrabbedBar) {
  skin.package.visuals.clear();
  skin.Add("playlist.window", SkinVisualKind::Window, 0, 0, 918, kClientH);
  Pane("playlist.p0", 0, 300);
  Bar("playlist.b0", 300, "playlist.p0", "playlist.p1").splitShare = true;
  Pane("playlist.p1", 306, 300);
  Bar("playlist.b1", 606, "playlist.p1", "playlist.p2").splitShare = true;
  Pane("playlist.p2", 612, 306);
  // The shared Map uses a client width of 612; this window is 918 wide and needs its own.
  const RectMapFn map = [this](const SkinRoleVisual& v) {
    return ComputeWindowVisualRect(state, v, BaseVisualRect(runtime, v, 918, 400, 918, 400),
                                   runtime, 918, 400, 918, 400);
  };
  // Pane sizes followed by their sum without the bars: 918 - 2 x 6 = 906.
  state.equalGroups["playlist"] = {{300, 300, 306}, 906};
  // The second bar of three equal panes: the second pair moves, not the first equal one.
  ASSERT_TRUE(SeparatorDrag::Begin(state, 608, 200, runtime, map, 918));
  EXPECT_EQ(state.dragEqualIndex, 1);
  SeparatorDrag::Update(state, 658, 200, runtime, 918, 400);
  // A move of 50 goes from one pane of the pair to the other, 350 + 256 = 606 as before, and the
  // first pane is untouched.
  EXPECT_EQ(state.equalGroups["playlist"].sizes, (std::vector<int32_t>{300, 350, 256}));
  EXPECT_EQ(state.StoredSize("playlist.b1"), 350);
  // The last pane has no bar after it to store its size under, so it uses a key of its own.
  EXPECT_EQ(state.StoredSize("#equal-last:playlist"), 256);
  SeparatorDrag::End(state);

  // A pair of 300 and 300 asked for 700 keeps one pixel on the right.
  state.equalGroups["playlist"] = {{300, 300, 306}, 906};
  ASSERT_TRUE(SeparatorDrag::Begin(state, 302, 200, runtime, map, 918));
  EXPECT_EQ(state.dragEqualIndex, 0);
  state.dragLimit = 2000;  // let the clamp pass 700 through
  // The pair has 600 units in total, so the request for 300 + 400 = 700 is cut to 599.
  SeparatorDrag::Update(state, 702, 200, runtime, 918, 400);
  EXPECT_EQ(state.dragCurrentSize, 700);
  EXPECT_EQ(state.equalGroups["playlist"].sizes, (std::vector<int32_t>{599, 1, 306}));

  // A pair beyond int32 is summed in 64 bits; the far pane stays within int32.
  state.equalGroups["playlist"].sizes = {2'000'000'000, 2'000'000'000, 306};
  SeparatorDrag::Update(state, 402, 200, runtime, 918, 400);
  EXPECT_EQ(state.equalGroups["playlist"].sizes,
            (std::vector<int32_t>{400, std::numeric_limits<int32_t>::max(), 306}));
}

TEST_F(SeparatorDragTest, TheVisualsADragMovesAreTheBarItsPanesAndTheirVisibleDescendants) {
  skin.Add("playlist.child", SkinVisualKind::Region, 0, 0, 10, 10, "playlist.left");
  skin.Add("playlist.grandchild", SkinVisualKind::Label, 0, 0, 5, 5, "playlist.child");
  skin.Add("playlist.hidden", SkinVisualKind::Label, 0, 0, 5, 5, "playlist.left");
  skin.Add("playlist.elsewhere", SkinVisualKind::Label, 0, 0, 5, 5, "playlist.window");
  runtime.SetVisualState("playlist.hidden", 0);
  // Without a drag in progress there is no bar to start from, so the list is empty.
  EXPECT_TRUE(SeparatorDrag::AffectedVisualIds(state, runtime).empty());
  ASSERT_TRUE(SeparatorDrag::Begin(state, 243, 200, runtime, Map(), kClientW));
  // The order is part of the check: the bar, the pane before, the pane after, then descendants at
  // any depth. A label that belongs to the window itself is not moved.
  EXPECT_EQ(SeparatorDrag::AffectedVisualIds(state, runtime),
            (std::vector<std::string>{"playlist.sep", "playlist.left", "playlist.right",
                                      "playlist.child", "playlist.grandchild"}));
}

}  // namespace

}  // namespace separator_drag_test
