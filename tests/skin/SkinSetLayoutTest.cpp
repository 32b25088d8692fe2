/*
 * Follows the sizes a user gives to panes by dragging through everything that may change them: a
 * new layout scale, a new DPI, and a round trip through the saved session. Sizes set at separator
 * bars live in layout.paneSizes, while those of split regions live in splitDrag. Both are keyed by
 * visual id and need the visuals in the package to be interpreted. Capture writes them into a
 * session record, and restore filters that record before it replaces the live state.
 */
#include <gtest/gtest.h>

#include "foundation/SessionState.h"
#include "skin/SkinSet.h"
#include "support/HandBuiltSkin.h"

namespace {

// A skin set holding a library pane and a track list divided by a bar, and a lyrics pane split
// by its west edge.
class SkinSetLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Add("playlist.window", SkinVisualKind::Window, 0, 600);
    Add("playlist.library", SkinVisualKind::List, 0, 200);
    SkinRoleVisual& bar = Add("playlist.lib_bar", SkinVisualKind::Separator, 200, 6);
    bar.parts["before"] = "playlist.library";
    bar.parts["after"] = "playlist.list";
    Add("playlist.list", SkinVisualKind::List, 206, 394);
    Add("main.window", SkinVisualKind::Window, 0, 800);
    Add("main.lyrics", SkinVisualKind::Region, 500, 300).splitWest = true;
    // The package is filled by hand instead of by Load, so the loaded flag and the runtime's
    // pointer have to be set here.
    set.package.loaded = true;
    set.runtime.package = &set.package;
  }
  SkinRoleVisual& Add(const std::string& id, SkinVisualKind kind, int32_t x, int32_t w) {
    SkinRoleVisual v;
    v.id = id;
    v.kind = kind;
    v.x = x;
    v.width = w;
    v.height = 400;
    // The parent is the window with the same prefix: "playlist.library" gets "playlist.window". A
    // window itself has no parent.
    if (kind != SkinVisualKind::Window) v.parent = id.substr(0, id.find('.')) + ".window";
    // The count before the insertion serves as paint order, so later visuals lie above earlier
    // ones.
    v.paintOrder = static_cast<int32_t>(set.package.visuals.size());
    // The cache was derived from the visuals held so far, and would miss the one being added.
    set.package.visualsOfRoleCache.clear();
    return set.package.visuals.insert_or_assign(id, std::move(v)).first->second;
  }

  ztest::HandBuiltSkin monitors;  // scale 1 for the lyrics minimum
  SkinSet set;
};

TEST_F(SkinSetLayoutTest, StoredSizesFollowTheLayoutScaleUnlessItBarelyMoved) {
  struct Case {
    float from, to;
    bool rescaled;
    int32_t pane, split, top;
  };
  // Sizes are multiplied by to / from and rounded: 300 * 0.675 = 202.5 gives 203, and 300 / 0.675
  // = 444.4 gives 444. A change of 0.0005 is too small to act on, and a starting scale of 0.0005
  // is too small to divide by. Both leave the sizes as they were.
  const Case kCases[] = {
      {1.0f, 0.675f, true, 203, 135, 2},
      {1.0f, 1.0005f, false, 300, 200, 3},
      {0.0005f, 1.0f, false, 300, 200, 3},
      {0.675f, 1.0f, true, 444, 296, 4},
  };
  for (const Case& c : kCases) {
    // Sizes are rescaled in place, so every case starts from fresh values.
    set.layout.paneSizes = {{"playlist.lib_bar", 300}};
    set.splitDrag.sizes = {{"main.lyrics", 200}};
    set.splitDrag.northTop = 3;
    EXPECT_EQ(set.ApplyLayoutScale(c.from, c.to), c.rescaled) << c.from << " " << c.to;
    EXPECT_EQ(set.layout.paneSizes["playlist.lib_bar"], c.pane) << c.from;
    EXPECT_EQ(set.splitDrag.sizes["main.lyrics"], c.split) << c.from;
    EXPECT_EQ(set.splitDrag.northTop, c.top) << c.from;
  }
}

TEST_F(SkinSetLayoutTest, ADpiChangeRescalesTheSplitSizesOnly) {
  set.layout.paneSizes = {{"playlist.lib_bar", 300}};
  set.splitDrag.sizes = {{"main.lyrics", 1}};
  set.splitDrag.northTop = 200;
  // The old DPI comes first: 200 * 96 / 144 = 133.3 gives 133. A size of 1 stays 1 instead of
  // vanishing, and pane sizes are left to the layout scale.
  set.ApplyDpiChange(144, 96);
  EXPECT_EQ(set.splitDrag.sizes["main.lyrics"], 1);
  EXPECT_EQ(set.splitDrag.northTop, 133);
  EXPECT_EQ(set.layout.paneSizes["playlist.lib_bar"], 300);
}

TEST_F(SkinSetLayoutTest, TheSessionKeepsPaneSizesTheLibraryWidthTheLyricsAndTheFold) {
  set.layout.paneSizes = {{"playlist.lib_bar", 260}, {"#equal-last:playlist", 90}};
  set.layout.libraryNavigationCollapsed = true;
  set.splitDrag.sizes = {{"main.lyrics", 320}};
  set.splitDrag.northTop = 140;
  SessionState session;
  // A stale value: the capture must replace it with the 260 stored under the library bar.
  session.playlistLibraryWidth = 111;
  set.CaptureSessionLayout(session);
  EXPECT_EQ(session.separatorBeforeSizes,
            (SeparatorSizeMap{{"playlist.lib_bar", 260}, {"#equal-last:playlist", 90}}));
  EXPECT_EQ(session.playlistLibraryWidth, 260);
  EXPECT_EQ(session.regionLyricsWidth, 320);
  EXPECT_EQ(session.regionPlaylistTop, 140);
  EXPECT_EQ(session.libraryNavigationCollapsed, 1);

  const auto captured = set.layout.paneSizes;
  set.layout.Reset();
  set.layout.libraryNavigationCollapsed = false;
  // Left over from an earlier layout. Restoring must drop the equal groups, since they describe
  // sizes that no longer apply.
  set.layout.equalGroups["playlist"].lastAvailable = 5;
  set.splitDrag.Clear();
  SkinSet& fresh = set;
  // The return value is the restored width of the library.
  EXPECT_EQ(fresh.RestoreSessionLayout(session), 260);
  EXPECT_EQ(fresh.layout.paneSizes, captured);
  EXPECT_TRUE(fresh.layout.equalGroups.empty());
  EXPECT_TRUE(fresh.layout.libraryNavigationCollapsed);
  EXPECT_EQ(fresh.splitDrag.sizes["main.lyrics"], 320);
  EXPECT_EQ(fresh.splitDrag.northTop, 140);
}

TEST_F(SkinSetLayoutTest, ARestoreDropsSizesBelowOneAndLyricsWidthsBelowTheMinimum) {
  SkinWindowLayout record;
  // Only "kept" survives: a size must be at least 1 and its key must not be empty.
  record.separatorBeforeSizes = {{"zero", 0}, {"negative", -4}, {"", 7}, {"kept", 40}};
  record.playlistLibraryWidth = 180;  // no size under the library bar: this one is stored
  record.regionLyricsWidth = 149;     // below half the lyrics pane's 300
  record.regionPlaylistTop = -5;
  // A negative top in the record counts as not stored, so this value must outlast the restore.
  set.splitDrag.northTop = 77;
  EXPECT_EQ(set.RestoreSessionLayout(record), 180);
  EXPECT_EQ(set.layout.paneSizes,
            (decltype(set.layout.paneSizes){{"kept", 40}, {"playlist.lib_bar", 180}}));
  EXPECT_TRUE(set.splitDrag.sizes.empty());
  EXPECT_EQ(set.splitDrag.northTop, 77);
  // Exactly half of the pane's 300 is still accepted; the limit is inclusive.
  record.regionLyricsWidth = 150;
  set.RestoreSessionLayout(record);
  EXPECT_EQ(set.splitDrag.sizes["main.lyrics"], 150);
}

}  // namespace
