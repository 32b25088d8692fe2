/*
 * Checks where the panes and separator bars of a playlist window land when the window's size, a
 * stored pane size or the navigation fold changes. Each test builds a skin by hand, and Layout
 * first computes a visual's base rectangle and then passes it through ComputeWindowVisualRect,
 * which moves panes and bars that belong together. The shared state carries the stored sizes, the
 * fold and, while a ScopedLayoutPass lives, a cache of resolved separators. Window has to be
 * called before Pane or Bar, because both take their height from it.
 */
#include "skin/WindowVisualLayout.h"

#include <gtest/gtest.h>

#include "skin/SkinLayout.h"
#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutPass.h"
#include "skin/WindowLayoutState.h"
#include "support/HandBuiltSkin.h"

namespace window_visual_layout_test {

namespace {

// The flexX value of panes that take part in the window's growth; a pane with flexX 0 keeps its
// size.
constexpr uint8_t kGrow = 2;

// A playlist window 612 × 400 (or wider) with panes and bars added per test; UI scale 1 unless
// a test puts a monitor in place.
class WindowLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime.package = &skin.package; }
  void Window(int32_t w, int32_t h = 400) {
    designW = w;
    designH = h;
    skin.Add("playlist.window", SkinVisualKind::Window, 0, 0, w, h);
  }
  SkinRoleVisual& Pane(const std::string& id, int32_t x, int32_t w, bool grow = true,
                       const std::string& parent = "playlist.window") {
    SkinRoleVisual& v = skin.Add(id, SkinVisualKind::List, x, 0, w, designH, parent);
    if (grow) v.flexX = kGrow;
    return v;
  }
  SkinRoleVisual& Bar(const std::string& id, int32_t x, const std::string& before,
                      const std::string& after, int32_t w = 6) {
    SkinRoleVisual& v =
        skin.Add(id, SkinVisualKind::Separator, x, 0, w, designH, "playlist.window");
    // The bar names its two neighbours by id only, so a test may add the bar before the pane on
    // its far side exists.
    v.parts["before"] = before;
    v.parts["after"] = after;
    return v;
  }
  // Takes the client size as arguments while the design size stays fixed, so one skin can be laid
  // out at several window sizes within a test.
  RenderRect Layout(const std::string& id, int32_t cw, int32_t ch = 400) {
    const SkinRoleVisual& v = skin.At(id);
    return ComputeWindowVisualRect(state, v, BaseVisualRect(runtime, v, designW, designH, cw, ch),
                                   runtime, designW, designH, cw, ch);
  }
  static std::pair<int32_t, int32_t> Xs(const RenderRect& r) { return {r.left, r.right}; }

  // The runtime holds a plain pointer into the skin's package, so the skin is declared first and
  // destroyed after it.
  ztest::HandBuiltSkin skin;
  SkinRuntime runtime;
  WindowLayoutState state;
  int32_t designW = 0, designH = 400;
};

TEST_F(WindowLayoutTest, UnconcernedVisualsKeepTheirBaseAndHiddenOnesAreEmpty) {
  Window(612);
  Pane("playlist.left", 0, 300);
  Bar("playlist.sep", 300, "playlist.left", "playlist.right");
  Pane("playlist.right", 306, 306);
  skin.Add("playlist.title", SkinVisualKind::Label, 10, 10, 50, 20, "playlist.window");
  const RenderRect base{3, 4, 55, 66};
  EXPECT_EQ(
      ComputeWindowVisualRect(state, skin.At("playlist.title"), base, runtime, 612, 400, 900, 400),
      base);
  // A visual whose state is 0 is hidden and gets an empty rectangle, whatever its base was.
  runtime.SetVisualState("playlist.title", 0);
  EXPECT_EQ(
      ComputeWindowVisualRect(state, skin.At("playlist.title"), base, runtime, 612, 400, 900, 400),
      RenderRect{});
  // Without a package there are no separators to look up, so even a pane of a bar keeps its base.
  SkinRuntime bare;
  EXPECT_EQ(
      ComputeWindowVisualRect(state, skin.At("playlist.left"), base, bare, 612, 400, 900, 400),
      base);
  // The panes of the bar take the window's growth by their design sizes.
  EXPECT_EQ(Xs(Layout("playlist.left", 900)), std::pair(0, 300 + 288));
  // The growth is 900 - 612 = 288 and all of it goes to the left pane: the bar moves from 300 to
  // 588, and the right pane keeps its width of 306.
  EXPECT_EQ(Xs(Layout("playlist.sep", 900)), std::pair(588, 594));
  EXPECT_EQ(Xs(Layout("playlist.right", 900)), std::pair(594, 900));
}

TEST_F(WindowLayoutTest, ALaterBarsBeforeSideStartsWhereTheEarlierBarPutIt) {
  Window(1000);
  Pane("playlist.left", 0, 300);
  Bar("playlist.a", 300, "playlist.left", "playlist.mid");
  Pane("playlist.mid", 306, 394);
  Bar("playlist.b", 700, "playlist.mid", "playlist.right");
  Pane("playlist.right", 706, 294);
  // The size stored under a bar is that of the pane before it. The left pane shrinks to 250, the
  // middle one starts at 256 and keeps its 394, so the second bar sits at 650 rather than at its
  // design 700.
  state.paneSizes["playlist.a"] = 250;
  EXPECT_EQ(Xs(Layout("playlist.left", 1000)), std::pair(0, 250));
  EXPECT_EQ(Xs(Layout("playlist.a", 1000)), std::pair(250, 256));
  EXPECT_EQ(Xs(Layout("playlist.mid", 1000)), std::pair(256, 650));
  EXPECT_EQ(Xs(Layout("playlist.b", 1000)), std::pair(650, 656));
  EXPECT_EQ(Xs(Layout("playlist.right", 1000)), std::pair(656, 1000));
}

TEST_F(WindowLayoutTest, AStoredSizeKeepsItsShareOfLaterGrowthOnlyWhenThePaneGrows) {
  Window(612);
  Pane("playlist.left", 0, 300);
  Bar("playlist.sep", 300, "playlist.left", "playlist.right");
  skin.Add("playlist.box", SkinVisualKind::Region, 306, 0, 306, 400, "playlist.window");
  // The right pane sits inside a box, at x 0 of its parent, yet the expected rectangle is in
  // window coordinates and still meets the bar.
  Pane("playlist.right", 0, 306, true, "playlist.box");
  state.paneSizes["playlist.sep"] = 400;
  // The 400 was stored at a client width of 900, so at 1100 the pane gains the 200 since then and
  // becomes 600. With flexX 0 the stored 400 is used as it is.
  state.paneSizeClientWidths["playlist.sep"] = 900;
  EXPECT_EQ(Xs(Layout("playlist.left", 1100)), std::pair(0, 600));
  EXPECT_EQ(Xs(Layout("playlist.right", 1100)), std::pair(606, 1100));
  skin.At("playlist.left").flexX = 0;
  EXPECT_EQ(Xs(Layout("playlist.left", 1100)), std::pair(0, 400));
}

TEST_F(WindowLayoutTest, APaneOnTheRightCarriesTheBarWithTheWindowsGrowth) {
  Window(612);
  Pane("playlist.left", 0, 300, false);
  Bar("playlist.sep", 300, "playlist.left", "playlist.right");
  // Neither pane grows, but this one hangs on the right edge: at 812 it starts at 812 - 306 = 506.
  // The bar has to stay against it, so the left pane is stretched to 500.
  Pane("playlist.right", -306, 306, false).pinX = 1.0f;  // x from the right edge
  EXPECT_EQ(Xs(Layout("playlist.left", 612)), std::pair(0, 300));
  EXPECT_EQ(Xs(Layout("playlist.sep", 612)), std::pair(300, 306));
  EXPECT_EQ(Xs(Layout("playlist.left", 812)), std::pair(0, 500));
  EXPECT_EQ(Xs(Layout("playlist.sep", 812)), std::pair(500, 506));
  EXPECT_EQ(Xs(Layout("playlist.right", 812)), std::pair(506, 812));
}

TEST_F(WindowLayoutTest, AlongYAStillPaneKeepsItsDesignHeightUnderAUiScale) {
  skin.monitors.SetSingle(1920, 1080);  // UI scale 0.675
  Window(612);
  skin.Add("playlist.top", SkinVisualKind::List, 0, 0, 612, 150, "playlist.window");
  SkinRoleVisual& bar =
      skin.Add("playlist.hbar", SkinVisualKind::Separator, 0, 150, 612, 6, "playlist.window");
  bar.horizontal = true;
  bar.parts["before"] = "playlist.top";
  bar.parts["after"] = "playlist.bottom";
  skin.Add("playlist.bottom", SkinVisualKind::List, 0, 156, 612, 244, "playlist.window");
  // Makes sure the scale is really in force; without it the expected 150 below would prove
  // nothing.
  ASSERT_LT(skinlayout::UiScaled(150), 150);
  const RenderRect top = Layout("playlist.top", 612, 400);
  const RenderRect sep = Layout("playlist.hbar", 612, 400);
  EXPECT_EQ(top.top, 0);
  EXPECT_EQ(top.bottom, 150);
  EXPECT_EQ(sep.top, 150);
  EXPECT_EQ(sep.bottom, 156);
}

TEST_F(WindowLayoutTest, BarsThinWithAShrunkWindowButNeverBelowOnePixel) {
  Window(612);
  Pane("playlist.left", 0, 300);
  Bar("playlist.sep", 300, "playlist.left", "playlist.right", 6);
  Pane("playlist.right", 306, 306);
  struct Case {
    int32_t client;
    int32_t thickness;
  };
  // The thickness follows client width over design width, capped at the design value: 306/612
  // halves 6 to 3, 1200 leaves it at 6, and 40 would give about 0.4, which is raised to 1.
  for (const Case c : {Case{612, 6}, Case{1200, 6}, Case{306, 3}, Case{40, 1}}) {
    EXPECT_EQ(Layout("playlist.sep", c.client).Width(), c.thickness) << c.client;
  }
}

TEST_F(WindowLayoutTest, TheBarSpansTheOverlapOfItsSidesAcross) {
  Window(612);
  skin.Add("playlist.left", SkinVisualKind::List, 0, 20, 300, 300, "playlist.window").flexX = kGrow;
  Bar("playlist.sep", 300, "playlist.left", "playlist.right");
  skin.Add("playlist.right", SkinVisualKind::List, 306, 50, 306, 350, "playlist.window").flexX =
      kGrow;
  const RenderRect sep = Layout("playlist.sep", 612);
  // The left pane covers y 20 to 320 and the right one 50 to 400, so they share 50 to 320.
  EXPECT_EQ(sep.top, 50);
  EXPECT_EQ(sep.bottom, 320);
}

// Navigation column, library and track list, each growing, divided by two bars.
class LibraryFoldTest : public WindowLayoutTest {
 protected:
  void SetUp() override {
    WindowLayoutTest::SetUp();
    Window(612);
    Pane("playlist.view_list", 0, 150);
    Bar("playlist.nav_sep", 150, "playlist.view_list", "playlist.library");
    Pane("playlist.library", 156, 244);
    Bar("playlist.lib_sep", 400, "playlist.library", "playlist.list");
    Pane("playlist.list", 406, 206);
  }
};

TEST_F(LibraryFoldTest, FoldingEmptiesTheColumnAndSlidesTheLibraryIntoItsPlace) {
  // The unfolded rectangles are taken before the flag is set, because the folded ones are checked
  // against them.
  const RenderRect library = Layout("playlist.library", 800);
  const RenderRect bar = Layout("playlist.lib_sep", 800);
  const RenderRect list = Layout("playlist.list", 800);
  const RenderRect column = Layout("playlist.view_list", 800);
  state.libraryNavigationCollapsed = true;
  EXPECT_EQ(Layout("playlist.view_list", 800), RenderRect{});
  EXPECT_EQ(Layout("playlist.nav_sep", 800), RenderRect{});
  // The library moves by the column plus its bar, so that it starts exactly where the column did.
  const int32_t shift = library.left - column.left;
  ASSERT_GT(shift, 0);
  EXPECT_EQ(Xs(Layout("playlist.library", 800)), std::pair(column.left, library.right - shift));
  EXPECT_EQ(Xs(Layout("playlist.lib_sep", 800)), std::pair(bar.left - shift, bar.right - shift));
  // The library keeps its width and only slides, while the list keeps its right edge and so gains
  // the freed space.
  EXPECT_EQ(Xs(Layout("playlist.list", 800)), std::pair(list.left - shift, list.right));

  // The fold flag is still set here, but with this bar hidden it has no effect: the column shows
  // again and the library returns to its unfolded place.
  runtime.SetVisualState("playlist.lib_sep", 0);  // no visible bar between library and list
  EXPECT_EQ(Layout("playlist.library", 800).left, library.left);
  EXPECT_NE(Layout("playlist.view_list", 800), RenderRect{});
}

TEST_F(WindowLayoutTest, ALayoutPassResolvesEachSeparatorOnceAndLaysOutAsSingleQueriesDo) {
  // A row of panes with a bar between each two: every query of a frame once resolved every bar
  // again, so a frame cost the square of the bars.
  constexpr int kPanes = 41;
  constexpr int32_t kPaneW = 20;
  constexpr int32_t kBarW = 4;
  Window(kPanes * (kPaneW + kBarW));
  std::vector<std::string> ids;
  for (int i = 0; i < kPanes; ++i) {
    const std::string pane = "playlist.p" + std::to_string(i);
    Pane(pane, i * (kPaneW + kBarW), kPaneW);
    ids.push_back(pane);
    // The last pane has no bar after it, which gives 40 bars for 41 panes.
    if (i + 1 == kPanes) break;
    const std::string bar = "playlist.s" + std::to_string(i);
    Bar(bar, i * (kPaneW + kBarW) + kPaneW, pane, "playlist.p" + std::to_string(i + 1), kBarW);
    ids.push_back(bar);
  }
  std::vector<RenderRect> single;
  // These results come from queries without a pass and serve as the reference for the cached ones.
  for (const std::string& id : ids) single.push_back(Layout(id, 1400));
  EXPECT_EQ(state.passCache, nullptr);
  {
    const ScopedLayoutPass pass(state);
    const ScopedLayoutPass inner(state);  // nested: the same pass
    ASSERT_NE(state.passCache, nullptr);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Layout(ids[i], 1400), single[i]) << ids[i];
    // Every bar is resolved into one entry, however many of the 81 queries asked for it.
    EXPECT_EQ(state.passCache->parts.size(), static_cast<size_t>(kPanes - 1));
    EXPECT_EQ(state.passCache->placed.size(), 1u);  // one role set at one size
  }
  // The cache must go with the outer pass, or later queries could see placements from an older
  // state.
  EXPECT_EQ(state.passCache, nullptr);
  // The panes still take the growth between them.
  EXPECT_GT(single[0].Width(), kPaneW);
}

TEST_F(WindowLayoutTest, SixHundredSeparatorsAreResolvedOncePerFrame) {
  constexpr int kBars = 600;
  constexpr int32_t kPaneW = 10;
  constexpr int32_t kBarW = 2;
  Window((kBars + 1) * (kPaneW + kBarW));
  std::vector<std::string> ids;
  for (int i = 0; i <= kBars; ++i) {
    const std::string pane = "playlist.p" + std::to_string(i);
    Pane(pane, i * (kPaneW + kBarW), kPaneW);
    ids.push_back(pane);
    if (i == kBars) break;
    const std::string bar = "playlist.s" + std::to_string(i);
    Bar(bar, i * (kPaneW + kBarW) + kPaneW, pane, "playlist.p" + std::to_string(i + 1), kBarW);
    ids.push_back(bar);
  }
  // The pass covers the whole loop, so 1201 queries share one cache.
  const ScopedLayoutPass frame(state);
  RenderRect last;
  for (const std::string& id : ids) {
    const RenderRect r = Layout(id, 9000);
    EXPECT_GE(r.left, last.left) << id;  // left to right, none lost
    last = r;
  }
  EXPECT_EQ(state.passCache->parts.size(), static_cast<size_t>(kBars));
  EXPECT_EQ(state.passCache->placed.size(), 1u);
}

}  // namespace

}  // namespace window_visual_layout_test
