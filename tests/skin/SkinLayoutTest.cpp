/*
 * Checks how design rectangles turn into on-screen boxes when the client size differs from the
 * design size. Each test builds a skin by hand in memory, then asks ComputeVisualRect for the box
 * of one visual, which brings together scale, shared spare space, parents and fitted decorations.
 * ResolveDesignRect answers the same question in design units, and the group helpers are called
 * directly where a box alone would not show the order or membership behind it.
 */
#include "skin/SkinLayout.h"

#include <gtest/gtest.h>

#include "support/HandBuiltSkin.h"
#include "foundation/MulDiv.h"
#include "skin/SkinPackage.h"

namespace skin_layout_test {

namespace {

using skinlayout::ComputeVisualRect;
using skinlayout::LayoutBox;

// The flexX or flexY value that lets a visual take spare space; visuals left at the default keep
// their scaled size.
constexpr uint8_t kGrow = 2;
constexpr int32_t kDesignW = 550;
constexpr int32_t kDesignH = 186;

// A main window of 550 x 186 design units on a 1920 x 1080 monitor (UI scale 65/96), with a
// growing column, a fixed button right of it and a label left of it.
class FlexWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    skin.monitors.SetSingle(1920, 1080);
    skin.Add("main.window", SkinVisualKind::Window, 0, 0, kDesignW, kDesignH);
    skin.Add("main.list", SkinVisualKind::List, 100, 20, 200, 100, "main.window").flexX = kGrow;
    skin.Add("main.play", SkinVisualKind::Button, 400, 30, 40, 40, "main.window");
    skin.Add("main.label", SkinVisualKind::Label, 10, 30, 60, 20, "main.window");
  }
  LayoutBox Rect(const std::string& id, int32_t w, int32_t h) {
    return ComputeVisualRect(&skin.package, skin.At(id), kDesignW, kDesignH, w, h);
  }
  // gtest builds a new fixture for each test, so visuals added or changed in one test do not reach
  // the next.
  ztest::HandBuiltSkin skin;
};

// 550 * 65 / 96 is about 372.4, so a client 372 wide has no spare width and the growing list stays
// at its scaled 200.
TEST_F(FlexWindow, AtTheScaledDesignSizeEverythingIsScaledAndNothingShared) {
  const int32_t w = skinlayout::UiScaled(kDesignW);  // 372
  const int32_t h = skinlayout::UiScaled(kDesignH);
  ASSERT_EQ(w, 372);
  for (const char* id : {"main.list", "main.play", "main.label"}) {
    const SkinRoleVisual& v = skin.At(id);
    const LayoutBox r = Rect(id, w, h);
    EXPECT_EQ(r, (LayoutBox{MulDiv(v.x, 65, 96), MulDiv(v.y, 65, 96), MulDiv(v.width, 65, 96),
                            MulDiv(v.height, 65, 96)}))
        << id;
  }
  EXPECT_EQ(Rect("main.window", w, h), (LayoutBox{0, 0, w, h}));
}

TEST_F(FlexWindow, ASmallerWindowScalesByClientOverDesignAndSharesNothing) {
  // One pixel short, at 371, the horizontal factor becomes 371/550. The button's x tells the
  // factors apart: 400 gives about 269.8 instead of 270.8.
  const int32_t w = skinlayout::UiScaled(kDesignW) - 1;
  const int32_t h = skinlayout::UiScaled(kDesignH);
  for (const char* id : {"main.list", "main.play", "main.label"}) {
    const SkinRoleVisual& v = skin.At(id);
    const LayoutBox r = Rect(id, w, h);
    EXPECT_EQ(r.x, MulDiv(v.x, w, kDesignW)) << id;
    EXPECT_EQ(r.w, MulDiv(v.width, w, kDesignW)) << id;
    EXPECT_EQ(r.h, MulDiv(v.height, 65, 96)) << id;  // the height still fits
  }
  // The switch sits exactly at the scaled design width: 371 still uses the client ratio, 372
  // already uses 65/96.
  EXPECT_EQ(skinlayout::ScaleDesignLength(200, kDesignW, w), MulDiv(200, w, kDesignW));
  EXPECT_EQ(skinlayout::ScaleDesignLength(200, kDesignW, w + 1), MulDiv(200, 65, 96));
  EXPECT_EQ(skinlayout::ScaleDesignLength(0, kDesignW, w), 0);
}

TEST_F(FlexWindow, GrowersShareTheSpareWidthAndPushWhatLiesRightOfThem) {
  // Spans 320 to 380, right of the list's 100 to 300, so the two are separate columns. The 101
  // spare pixels give 50 to each: this one moves by the list's share and widens by its own.
  skin.Add("main.side", SkinVisualKind::List, 320, 20, 60, 100, "main.window").flexX = kGrow;
  const int32_t w = skinlayout::UiScaled(kDesignW) + 101;
  const int32_t h = skinlayout::UiScaled(kDesignH);
  const LayoutBox list = Rect("main.list", w, h);
  const LayoutBox side = Rect("main.side", w, h);
  EXPECT_EQ(list.x, MulDiv(100, 65, 96));
  EXPECT_EQ(list.w, MulDiv(200, 65, 96) + 50);
  EXPECT_EQ(side.x, MulDiv(320, 65, 96) + 50);
  EXPECT_EQ(side.w, MulDiv(60, 65, 96) + 50);
  EXPECT_EQ(Rect("main.play", w, h).x, MulDiv(400, 65, 96) + 100);  // the 101st pixel is nobody's
  EXPECT_EQ(Rect("main.label", w, h).x, MulDiv(10, 65, 96));
}

TEST_F(FlexWindow, VisualsGrowingBothWaysInOneRowGroupFormOneColumn) {
  SkinRoleVisual& list = skin.At("main.list");
  list.flexY = kGrow;
  // Spans 120 to 270 beneath the list's 100 to 300. Counted as a second column it would get only
  // 50 of the 100 spare pixels and also move right by 50.
  SkinRoleVisual& lower =
      skin.Add("main.lower", SkinVisualKind::List, 120, 130, 150, 40, "main.window");
  lower.flexX = kGrow;
  lower.flexY = kGrow;
  const int32_t w = skinlayout::UiScaled(kDesignW) + 100;
  const int32_t h = skinlayout::UiScaled(kDesignH) + 60;
  const LayoutBox a = Rect("main.list", w, h);
  const LayoutBox b = Rect("main.lower", w, h);
  // One column horizontally: each gets the whole width share and no offset.
  EXPECT_EQ(a.w, MulDiv(200, 65, 96) + 100);
  EXPECT_EQ(b.w, MulDiv(150, 65, 96) + 100);
  EXPECT_EQ(b.x, MulDiv(120, 65, 96));
  // Vertically every member is a share of its own: 30 each, the lower one moved by one share.
  EXPECT_EQ(a.h, MulDiv(100, 65, 96) + 30);
  EXPECT_EQ(b.h, MulDiv(40, 65, 96) + 30);
  EXPECT_EQ(b.y, MulDiv(130, 65, 96) + 30);
  EXPECT_EQ(Rect("main.play", w, h).x, MulDiv(400, 65, 96) + 100);
}

TEST(FlexGroups, VerticalGroupsShareByMemberEvenSideBySide) {
  ztest::HandBuiltSkin skin;
  skin.Add("w.window", SkinVisualKind::Window, 0, 0, 400, 300);
  skin.Add("w.left", SkinVisualKind::List, 0, 0, 100, 100, "w.window").flexY = kGrow;
  skin.Add("w.right", SkinVisualKind::List, 200, 0, 100, 100, "w.window").flexY = kGrow;
  // No monitor is set here and the expected boxes are plain design units, so 340 - 300 leaves 40
  // pixels, 20 for each member.
  const LayoutBox l = ComputeVisualRect(&skin.package, skin.At("w.left"), 400, 300, 400, 340);
  const LayoutBox r = ComputeVisualRect(&skin.package, skin.At("w.right"), 400, 300, 400, 340);
  EXPECT_EQ(l, (LayoutBox{0, 0, 100, 120}));
  // Both start at y 0, so the id decides the order: w.left stays, and w.right moves down by one
  // share although nothing lies above it.
  EXPECT_EQ(r, (LayoutBox{200, 20, 100, 120}));
}

TEST(FlexGroups, MembersSortByCoordinateThenIdBytewiseAndGroupsClampToOneToTen) {
  ztest::HandBuiltSkin skin;
  skin.Add("w.window", SkinVisualKind::Window, 0, 0, 400, 300);
  // Three of these stay at x 50, so the id alone orders them: B (0x42) sorts before a (0x61), and
  // w.a before the longer w.a.x.
  for (const char* id : {"w.a", "w.B", "w.a.x", "w.z"}) {
    SkinRoleVisual& v = skin.Add(id, SkinVisualKind::Part, 50, 0, 10, 10, "w.window");
    v.flexX = kGrow;
    v.flexGroupX = 0;  // the same group as 1
  }
  SkinRoleVisual& z = skin.At("w.z");
  z.x = 10;
  z.flexGroupX = 1;
  skin.Add("w.far", SkinVisualKind::Part, 0, 0, 10, 10, "w.window").flexX = kGrow;
  // Clamped to group 10, so w.far stays out of w.a's group; at x 0 it would otherwise come first
  // there.
  skin.At("w.far").flexGroupX = 25;
  skin.Add("w.sep", SkinVisualKind::Separator, 0, 0, 2, 10, "w.window").flexX = kGrow;

  skinlayout::VisualList group;
  skinlayout::CollectFlexGrowGroupSorted(&skin.package, "w.window", skin.At("w.a"), true, &group);
  std::vector<std::string> ids;
  for (const SkinRoleVisual* v : group) ids.push_back(v->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"w.z", "w.B", "w.a", "w.a.x"}));

  struct Case {
    int32_t in, out;
  };
  for (const Case c : {Case{-3, 1}, Case{0, 1}, Case{1, 1}, Case{7, 7}, Case{10, 10}, Case{25, 10}})
    EXPECT_EQ(skinlayout::ClampFlexGroup(c.in), c.out) << c.in;

  // The list still holds four entries from the call above; a size of 1 shows that it is replaced,
  // not appended to.
  skinlayout::CollectFlexGrowGroupSorted(&skin.package, "w.window", skin.At("w.far"), true, &group);
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0]->id, "w.far");
  // A separator counts no tracks even with flexX set, while a missing package gives 1, not 0.
  EXPECT_EQ(skinlayout::FlexTrackCount(&skin.package, "w.window", skin.At("w.sep"), true), 0);
  EXPECT_EQ(skinlayout::FlexTrackCount(nullptr, "w.window", skin.At("w.a"), true), 1);
}

TEST(FitBounds, ADecorationCoversWhatItFitsAndFallsBackWithoutIt) {
  ztest::HandBuiltSkin skin;
  skin.Add("w.window", SkinVisualKind::Window, 0, 0, 400, 300);
  skin.Add("w.a", SkinVisualKind::Button, 10, 20, 30, 40, "w.window");
  skin.Add("w.b", SkinVisualKind::Button, 100, 50, 20, 20, "w.window");
  SkinRoleVisual& frame = skin.Add("w.frame", SkinVisualKind::Decoration, 5, 6, 7, 8, "w.window");
  frame.fitBounds = {"w.a", "", "w.b", "w.none"};
  frame.fitPadding = {2, 3, -4, 1};  // top, right, bottom (counts as 0), left
  auto rect = [&](const char* id) {
    return ComputeVisualRect(&skin.package, skin.At(id), 400, 300, 400, 300);
  };
  // The buttons together cover 10 to 120 across and 20 to 70 down. Padding makes that x 10 - 1, y
  // 20 - 2, width 110 + 1 + 3 and height 50 + 2.
  EXPECT_EQ(rect("w.frame"), (LayoutBox{9, 18, 114, 52}));
  // Itself and an unknown name leave nothing to fit, so its own box comes back, without the
  // padding.
  skin.At("w.frame").fitBounds = {"w.frame", "w.unknown"};
  EXPECT_EQ(rect("w.frame"), (LayoutBox{5, 6, 7, 8}));
  // Only the kind differs from a frame that could fit w.a: a Part ignores the list.
  skin.At("w.frame").kind = SkinVisualKind::Part;
  skin.At("w.frame").fitBounds = {"w.a"};
  EXPECT_EQ(rect("w.frame"), (LayoutBox{5, 6, 7, 8}));
}

TEST(FitBounds, DecorationsFittingEachOtherAreComputedOncePerDepth) {
  // Without a memory of the pass this is 7^9 computations per decoration.
  ztest::HandBuiltSkin skin;
  skin.Add("w.window", SkinVisualKind::Window, 0, 0, 400, 300);
  // The ids are made up front because each decoration also names ones that are added after it.
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) ids.push_back("w.d" + std::to_string(i));
  for (int i = 0; i < 8; ++i) {
    SkinRoleVisual& d =
        skin.Add(ids[i], SkinVisualKind::Decoration, 10 * i, 5 * i, 20, 30 + i, "w.window");
    for (int j = 0; j < 8; ++j) {
      if (j != i) d.fitBounds.push_back(ids[j]);
    }
  }
  for (const std::string& id : ids) {
    // Right edge 70 + 20, bottom edge 35 + 37. Even w.d0, which does not list itself, starts at 0,
    // 0, because the others fit it in turn.
    EXPECT_EQ(ComputeVisualRect(&skin.package, skin.At(id), 400, 300, 400, 300),
              (LayoutBox{0, 0, 90, 72}))
        << id;
  }
}

TEST(ParentChain, RectanglesFollowParentsPinsAndOriginsUpToTheDepthLimits) {
  ztest::HandBuiltSkin skin;
  skin.Add("w.window", SkinVisualKind::Window, 0, 0, 400, 300);
  skin.Add("w.p0", SkinVisualKind::Part, 10, 10, 200, 100, "w.window");
  for (int i = 1; i <= 10; ++i) {
    skin.Add("w.p" + std::to_string(i), SkinVisualKind::Part, 1, 2, 200, 100,
             "w.p" + std::to_string(i - 1));
  }
  // From p10, p1 is reached at depth 9 and stands at its design rectangle (1, 2): p10 lands at
  // (10, 20) instead of (20, 30).
  EXPECT_EQ(ComputeVisualRect(&skin.package, skin.At("w.p10"), 400, 300, 400, 300),
            (LayoutBox{10, 20, 200, 100}));
  // From p8 the window is the visual at depth 9, and its design rectangle starts at 0, 0, so the
  // cutoff changes nothing.
  EXPECT_EQ(ComputeVisualRect(&skin.package, skin.At("w.p8"), 400, 300, 400, 300),
            (LayoutBox{10 + 8, 10 + 16, 200, 100}));

  LayoutBox d;
  ASSERT_TRUE(skinlayout::ResolveDesignRect(&skin.package, "w.p10", &d));
  EXPECT_EQ(d, (LayoutBox{20, 30, 200, 100}));
  EXPECT_FALSE(skinlayout::ResolveDesignRect(&skin.package, "w.unknown", &d));
  EXPECT_FALSE(skinlayout::ResolveDesignRect(&skin.package, "", &d));
  for (int i = 11; i <= 17; ++i) {
    skin.Add("w.p" + std::to_string(i), SkinVisualKind::Part, 1, 2, 200, 100,
             "w.p" + std::to_string(i - 1));
  }
  // This walk has a longer limit and fails outright beyond it, with no partial position: p15 has
  // 16 ancestors, p17 has 18.
  EXPECT_TRUE(skinlayout::ResolveDesignRect(&skin.package, "w.p15", &d));
  EXPECT_FALSE(skinlayout::ResolveDesignRect(&skin.package, "w.p17", &d));

  // Pinned to the parent's bottom-right corner by its own bottom-right corner.
  SkinRoleVisual& badge = skin.Add("w.badge", SkinVisualKind::Part, -4, -4, 20, 10, "w.p0");
  badge.pinX = badge.pinY = 1.0f;
  badge.originX = badge.originY = 2.5f;  // clamped to 1
  ASSERT_TRUE(skinlayout::ResolveDesignRect(&skin.package, "w.badge", &d));
  // The pin gives 210, 110, the offset 206, 106, and the clamped origin takes off one full size:
  // 186, 96. An origin of 2.5 would take off 50 and 25.
  EXPECT_EQ(d, (LayoutBox{10 + 200 - 4 - 20, 10 + 100 - 4 - 10, 20, 10}));
  EXPECT_EQ(ComputeVisualRect(&skin.package, skin.At("w.badge"), 400, 300, 400, 300), d);
}

TEST(ParentChain, HugeDesignNumbersSaturateInsteadOfWrapping) {
  ztest::HandBuiltSkin skin;
  skin.Add("w.window", SkinVisualKind::Window, 0, 0, 400, 300);
  skin.Add("w.far", SkinVisualKind::Part, 2'000'000'000, 0, 10, 10);
  skin.Add("w.farther", SkinVisualKind::Part, 2'000'000'000, -2'000'000'000, 10, 10, "w.far");
  LayoutBox d;
  ASSERT_TRUE(skinlayout::ResolveDesignRect(&skin.package, "w.farther", &d));
  // The sum is 4'000'000'000, above the int32_t maximum of 2'147'483'647; wrapped, it would land
  // far left at -294'967'296. The y of -2'000'000'000 still fits and stays exact.
  EXPECT_EQ(d.x, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(d.y, -2'000'000'000);
  const LayoutBox r = ComputeVisualRect(&skin.package, skin.At("w.farther"), 400, 300, 400, 300);
  EXPECT_EQ(r.x, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(r.w, 10);
}

}  // namespace

}  // namespace skin_layout_test
