// The shown list: a category opens paged, its window follows the rows painted and asked for, a find
// text loads it whole, and a deleted file leaves every list.

#include <gtest/gtest.h>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"

namespace browsertest {
namespace {

class BrowserListTest : public BrowserTest {
 protected:
  // n tracks of one artist, "/m/kNNN.flac"; the artists view shows that artist's row.
  PathList StoreArtist(int n) {
    const PathList paths = NumberedPaths("k", n);
    std::vector<MediaLibrary::TrackRecord> records;
    for (const std::u16string& p : paths) records.push_back(libtest::Record(p, u"T", u"Kit Lane"));
    Store(records);
    return paths;
  }
  void RemoveFromLibrary(const PathList& paths) {
    for (const std::u16string& p : paths) ASSERT_TRUE(Lib().RemoveTrack(p, true));
  }
  void OpenArtists() {
    browser_.SetLibraryViewMode(kViewArtists);
    ASSERT_EQ(browser_.Rows().size(), 1u);
    ASSERT_EQ(browser_.Browse().kind, PlaylistSource::Category);
  }
};

TEST_F(BrowserListTest, ACategoryOpensPagedAndLoadsTheWindowItPaints) {
  UseLibrary();
  const PathList paths = StoreArtist(300);
  OpenArtists();
  const BrowseState& b = browser_.Browse();
  EXPECT_TRUE(b.isVirtual);
  EXPECT_EQ(b.virtualCount, 300u);
  EXPECT_EQ(b.RowCount(), 300);
  // The open painted the top: rows 0..95.
  EXPECT_EQ(b.windowStart, 0u);
  EXPECT_EQ(b.rows.size(), 96u);
  EXPECT_EQ(browser_.BrowsePathAt(250), paths[250]);
  EXPECT_EQ(b.windowStart, 218u);
  EXPECT_EQ(b.rows.size(), 65u);  // rows 218..282
  // A request inside the window loads nothing (the library's tracks are gone, the window stays).
  RemoveFromLibrary({paths.begin(), paths.begin() + 220});
  browser_.EnsureBrowsePathWindow(230, 40);
  EXPECT_EQ(b.windowStart, 218u);
  EXPECT_EQ(browser_.BrowsePathAt(260), paths[260]);
  EXPECT_EQ(browser_.BrowsePathAt(300), u"");
  EXPECT_EQ(browser_.BrowsePathAt(-1), u"");
}

TEST_F(BrowserListTest, AScrollPastAShrunkCategoryReturnsToItsTop) {
  UseLibrary();
  const PathList paths = StoreArtist(300);
  OpenArtists();
  // The library lost all but 80 tracks while the list still counts 300.
  RemoveFromLibrary({paths.begin() + 80, paths.end()});
  browser_.Pane().topTrackRow = 900;
  browser_.Browse().rows.clear();
  browser_.EnsureBrowseVisibleForPaint();
  EXPECT_EQ(browser_.Pane().topTrackRow, 0);
  EXPECT_EQ(browser_.Browse().windowStart, 0u);
  ASSERT_EQ(browser_.Browse().rows.size(), 80u);
  EXPECT_EQ(browser_.Browse().rows.back(), paths[79]);
  EXPECT_EQ(browser_.Browse().virtualCount, 80u);  // counted again when the window came back short
}

TEST_F(BrowserListTest, AFindTextLoadsTheCategoryWholeAndFiltersIt) {
  UseLibrary();
  const PathList paths = StoreArtist(200);
  // The last ten get a title of their own (numbers one digit apart match each other).
  std::vector<MediaLibrary::TrackRecord> named;
  for (int i = 190; i < 200; ++i) named.push_back(libtest::Record(paths[i], u"Zebra", u"Kit Lane"));
  Store(named);
  OpenArtists();
  browser_.SetBrowseFindText(u"ZEBRA");
  const BrowseState& b = browser_.Browse();
  EXPECT_FALSE(b.isVirtual);
  EXPECT_EQ(b.baseRows.size(), 200u);
  EXPECT_EQ(b.rows, (PathList{paths[190], paths[191], paths[192], paths[193], paths[194],
                              paths[195], paths[196], paths[197], paths[198], paths[199]}));
  browser_.ClearBrowseFilter();
  EXPECT_EQ(b.rows.size(), 200u);
}

TEST_F(BrowserListTest, ClearingTheFilterOfANeverFilteredListKeepsItsRows) {
  BrowseState& b = browser_.Browse();
  b.rows = Paths({"a", "b"});
  browser_.ClearBrowseFilter();
  EXPECT_EQ(b.rows, Paths({"a", "b"}));
  EXPECT_EQ(b.baseRows, Paths({"a", "b"}));
}

TEST_F(BrowserListTest, ADeletedFileLeavesEveryListOnlyWhenItIsMissing) {
  UseLibrary();
  const PathList paths = StoreArtist(1);
  OpenArtists();
  lists_.temporary = {Paths({"a"}), 0, PlayMode::Sequential, true};
  lists_.temporary.items.push_back(paths[0]);
  PlayTemporary({paths[0], u"/m/b.flac", paths[0]}, 2);
  // A file the host does not call missing (its folder went away, say) stays everywhere.
  EXPECT_FALSE(browser_.RemoveTrackEverywhere(paths[0]));
  EXPECT_EQ(queue_.items.size(), 3u);
  EXPECT_EQ(browser_.Browse().virtualCount, 1u);

  host_.missing.insert(paths[0]);
  EXPECT_TRUE(browser_.RemoveTrackEverywhere(paths[0]));
  EXPECT_EQ(queue_.items, PathList{u"/m/b.flac"});
  EXPECT_EQ(lists_.temporary.items, Paths({"a"}));
  EXPECT_EQ(lists_.temporary.index, 0);
  const BrowseState& b = browser_.Browse();
  EXPECT_TRUE(b.isVirtual);
  EXPECT_EQ(b.virtualCount, 0u);
  EXPECT_TRUE(b.rows.empty());
  EXPECT_EQ(Lib().CountInCategory(kDimArtist, u"kit lane"), 0);
  EXPECT_EQ(b.focusRow, -1);
}

TEST_F(BrowserListTest, ADeletedFileLeavesAHugeShuffledQueueInOnePass) {
  // Every other entry of 400,000 names the deleted file: removed one at a time (each removal
  // moving the rest of the list and shuffling it anew) this would not end in a test's time.
  const std::u16string gone = u"/m/gone.flac";
  PathList items;
  for (int i = 0; i < 200000; ++i) {
    items.push_back(i % 2 ? u"/m/kept.flac" : gone);
    items.push_back(i % 2 ? u"/M/GONE.flac" : u"/m/kept.flac");
  }
  PlayTemporary(items, 3);
  queue_.mode = PlayMode::Shuffle;
  host_.missing.insert(gone);
  EXPECT_TRUE(browser_.RemoveTrackEverywhere(gone));
  EXPECT_EQ(queue_.items, PathList(200000, u"/m/kept.flac"));
  EXPECT_EQ(queue_.index, 2);  // the kept entry that followed the current one
}

}  // namespace
}  // namespace browsertest
