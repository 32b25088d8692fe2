// The library view tables, grid cells, icon-list rows and the library scroll setter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skin/SkinImages.h"
#include "support/HandBuiltSkin.h"
#include "windows/LibraryViews.h"
#include "windows/ListPaneState.h"
#include "windows/ListScrollGeometry.h"

namespace {

// Checks fixed tables and layout arithmetic against numbers worked out by hand. The table test
// compares the views, the tabs and the list entries, then loads an icon for every tab key, so a
// view added in one place shows up here as a mismatch. The layout tests pass a visual and a
// rectangle and compare the cell, entry or scroll range that comes back; the scroll offset goes in
// by pointer and returns clamped.
std::vector<std::string> Keys(const std::vector<LibraryViewEntry>& entries) {
  std::vector<std::string> keys;
  for (const LibraryViewEntry& e : entries) keys.emplace_back(e.key);
  return keys;
}

TEST(LibraryViews, TablesListTheViewsInDisplayOrder) {
  const std::vector<std::string> kViews = {
      "playlists",   "artists",         "albums",   "genres",     "years",
      "decades",     "folders",         "ratings",  "file_types", "bitrates",
      "most_played", "recently_played", "favorites"};
  const std::vector<int32_t> kModes = {0, 1, 4, 2, 5, 3, 6, 7, 13, 14, 8, 9, 11};
  const std::vector<LibraryViewEntry>& table = LibraryViewTable();
  EXPECT_EQ(Keys(table), kViews);
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].viewMode, kModes[i]) << i;
    EXPECT_FALSE(table[i].nowPlaying);
  }
  // The label key drops the underscore of file_types, so it cannot be built from the entry's key.
  EXPECT_EQ(table[8].labelKey, "library.view.filetypes");
  const std::vector<LibraryViewEntry>& tabs = LibraryViewTabs();
  ASSERT_EQ(tabs.size(), 14u);
  EXPECT_EQ(tabs[0].key, "now_playing");
  EXPECT_TRUE(tabs[0].nowPlaying);
  EXPECT_EQ(LibraryViewTabs().size(), 14u);               // rebuilt, not grown
  EXPECT_EQ(Keys(LibraryViewListEntries()), Keys(tabs));  // every view a click away

  // Every key names a built-in view icon: one list of keys for icons and tables.
  ztest::HandBuiltSkin skin;
  for (const LibraryViewEntry& e : tabs) {
    bool fromResource = false;
    EXPECT_NE(LoadLibraryViewIcon(skin.package, e.key, false, fromResource), nullptr) << e.key;
  }
}

TEST(LibraryViews, GridCellsFillRowsOfColumns) {
  ztest::HandBuiltSkin skin;
  SkinRoleVisual grid;
  grid.cols = 0;                          // 4 by default
  grid.gap = 0;                           // 1 pixel
  const RenderRect area{0, 0, 403, 403};  // cells of 100 x 100
  struct Case {
    int32_t index;
    bool ok;
    RenderRect cell;
  };
  // Cells are (403 - 3 gaps) / 4 = 100 wide and start 101 apart, so index 5 is row 1, column 1.
  // Index 13 would still fit the area in the last row, but the views end at index 12, so it is
  // refused.
  const Case kCases[] = {{0, true, {0, 0, 100, 100}},
                         {5, true, {101, 101, 201, 201}},
                         {12, true, {0, 303, 100, 403}},
                         {13, false, {}},
                         {-1, false, {}}};
  for (const Case& c : kCases) {
    RenderRect r;
    EXPECT_EQ(LibraryViewGridCellRect(grid, c.index, area, &r), c.ok) << c.index;
    if (c.ok) {
      EXPECT_EQ(r, c.cell) << c.index;
    }
  }
  RenderRect r;
  EXPECT_FALSE(LibraryViewGridCellRect(grid, 0, {0, 0, 30, 400}, &r));  // cells of 6 pixels
}

TEST(LibraryViews, IconListScrollsItsEntries) {
  ztest::HandBuiltSkin skin;
  SkinRoleVisual list;
  list.fontSize = 12;  // rows of 22, gap 8
  int32_t offset = 100;
  const IconListScroll all = IconListScrollLayout({0, 0, 100, 450}, list, &offset);
  EXPECT_EQ(all.maxOffset, 0);
  EXPECT_EQ(offset, 0);
  EXPECT_TRUE(all.track.IsEmpty());
  offset = 1000;
  const IconListScroll some = IconListScrollLayout({0, 0, 100, 30}, list, &offset);
  EXPECT_EQ(some.maxOffset, 382);  // 14 rows and 13 gaps (412) - 30
  EXPECT_EQ(offset, 382);
  EXPECT_EQ(some.track, (RenderRect{90, 0, 100, 30}));
  EXPECT_EQ(some.content.right, 90);
  RenderRect entry;
  // Entries start 22 + 8 = 30 apart, so entry 13 begins at 13 x 30 - 382 = 8 and ends flush with
  // the bottom. The rectangle is used as given: it is not the content rectangle, so the entry runs
  // on under the track to 100.
  EXPECT_TRUE(IconListEntryRect({0, 0, 100, 30}, list, 382, 13, &entry));
  EXPECT_EQ(entry, (RenderRect{0, 8, 100, 30}));
  EXPECT_FALSE(IconListEntryRect({0, 0, 100, 30}, list, 0, 5, &entry));
}

TEST(LibraryViews, SetLibraryScrollRepaintsOnlyOnChange) {
  ListPaneState pane;
  pane.ClearPaintMarks();
  // The clamped value, 0, equals the current one, so nothing is marked.
  pane.SetLibraryScroll(-5);
  EXPECT_EQ(pane.topLibraryRow, 0);
  EXPECT_FALSE(pane.fullRepaint);
  pane.SetLibraryScroll(12);
  EXPECT_EQ(pane.topLibraryRow, 12);
  EXPECT_TRUE(pane.fullRepaint);
}

}  // namespace
