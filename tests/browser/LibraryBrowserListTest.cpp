// The shown list: a category opens paged, its window follows the rows painted and asked for, a find
// text loads it whole, and a deleted file leaves every list.

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowseWindow.h"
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
    items.push_back(i % 2 ? gone : u"/m/kept.flac");
  }
  // A name differing in letter case is another file on Linux, and stays.
  items.push_back(u"/M/GONE.flac");
  PlayTemporary(items, 3);
  queue_.mode = PlayMode::Shuffle;
  host_.missing.insert(gone);
  EXPECT_TRUE(browser_.RemoveTrackEverywhere(gone));
  PathList kept(200000, u"/m/kept.flac");
  kept.push_back(u"/M/GONE.flac");
  EXPECT_EQ(queue_.items, kept);
  EXPECT_EQ(queue_.index, 2);  // the kept entry that followed the current one
}

// A long list that plays is paged from the queue: its rows are read a window at a time from the
// queue's list, which alone holds the paths.
class QueuePagedListTest : public BrowserTest {
 protected:
  static constexpr int kLong = static_cast<int>(BrowseState::kQueuePagingRows);
  // The temporary list of n entries plays and is shown.
  void ShowPlayingList(int n = kLong) {
    list_ = NumberedPaths("q", n);
    PlayTemporary(list_);
    browser_.BrowsePlayingList();
  }
  // The rows as the track list reads them, one by one.
  PathList ShownRows() {
    PathList rows;
    for (int64_t r = 0; r < browser_.Browse().RowCount(); ++r)
      rows.push_back(browser_.BrowsePathAt(r));
    return rows;
  }
  PathList list_;
};

TEST_F(QueuePagedListTest, ALongPlayingListIsPagedFromTheQueueAShorterOneCopied) {
  for (const auto& [n, paged] : {std::pair{kLong - 1, false}, std::pair{kLong, true}}) {
    SCOPED_TRACE(n);
    ShowPlayingList(n);
    const BrowseState& b = browser_.Browse();
    EXPECT_EQ(b.pagesQueue, paged);
    EXPECT_EQ(b.isVirtual, paged);
    EXPECT_EQ(b.RowCount(), n);
    EXPECT_TRUE(b.baseRows.empty());
    EXPECT_EQ(b.rows.size(), paged ? 0u : static_cast<size_t>(n));
    EXPECT_TRUE(browser_.BrowseMatchesPlaying());
    EXPECT_EQ(ShownRows(), queue_.items);
    EXPECT_LE(b.rows.size(), paged ? kBrowseWindowMaxRows : static_cast<size_t>(n));
    EXPECT_EQ(browser_.BrowsePathAt(n), u"");
    EXPECT_EQ(browser_.ShownWholeList().Compact() == &queue_.items, paged);
  }
}

TEST_F(QueuePagedListTest, AQueueChangeReloadsTheWindowAndAShortQueueIsCopiedAgain) {
  ShowPlayingList();
  const BrowseState& b = browser_.Browse();
  browser_.Pane().topTrackRow = 0;
  browser_.EnsureBrowseVisibleForPaint();
  ASSERT_FALSE(b.rows.empty());
  // An entry in front: the window holds the new entry at row 0, the count follows.
  ASSERT_TRUE(queue_.InsertAt(0, {u"/m/new.flac"}));
  browser_.NotifyPlaylistChanged();
  EXPECT_TRUE(b.pagesQueue);
  EXPECT_EQ(b.RowCount(), kLong + 1);
  EXPECT_EQ(browser_.BrowsePathAt(0), u"/m/new.flac");
  EXPECT_EQ(browser_.BrowsePathAt(kLong), list_.back());
  // Two entries go: the queue is short now, and the shown list its copy.
  ASSERT_TRUE(queue_.RemoveAt(0));
  ASSERT_TRUE(queue_.RemoveAt(0));
  browser_.NotifyPlaylistChanged();
  EXPECT_FALSE(b.pagesQueue);
  EXPECT_FALSE(b.isVirtual);
  EXPECT_EQ(b.rows, queue_.items);
}

// Each edit of the paged list gives what it gives on the same list unpaged (a hundred entries
// shorter, so its front, or for a reversal its end, is the same), and a result still long enough is
// paged again.
TEST_F(QueuePagedListTest, EditsFindsAndSortsGiveTheUnpagedListsResult) {
  struct Case {
    const char* name;
    std::function<void(LibraryBrowser&)> edit;
    bool fromEnd;     // the rows compared are the last ones
    bool pagedAfter;  // the long list is paged again after the edit
  };
  const std::vector<Case> cases = {
      {"find", [](LibraryBrowser& b) { b.SetBrowseFindText(u"q12345"); }, false, false},
      {"reverse", [](LibraryBrowser& b) { b.ToggleBrowseSortReverse(); }, true, true},
      {"drag",
       [](LibraryBrowser& b) {
         b.Browse().selectedRows = {1, 2};
         b.DropDraggedTracksAt(6);
       },
       false, true},
      {"remove", [](LibraryBrowser& b) { b.RemoveBrowseTrackAt(7); }, false, true},
  };
  const auto some = [](const PathList& list, bool fromEnd) {
    const size_t n = std::min<size_t>(list.size(), 20);
    return fromEnd ? PathList(list.end() - static_cast<std::ptrdiff_t>(n), list.end())
                   : PathList(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PathList> shown;
    std::vector<PathList> queued;
    std::vector<int64_t> counts;
    for (const int n : {kLong - 50, kLong + 50}) {
      ShowPlayingList(n);
      ASSERT_EQ(browser_.Browse().pagesQueue, n > kLong);
      c.edit(browser_);
      shown.push_back(some(ShownRows(), c.fromEnd));
      queued.push_back(some(queue_.items.ToVector(), c.fromEnd));
      counts.push_back(browser_.Browse().RowCount());
      if (n > kLong) {
        EXPECT_EQ(browser_.Browse().pagesQueue, c.pagedAfter);
      }
    }
    EXPECT_FALSE(shown[1].empty());
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(queued[0], queued[1]);
    EXPECT_EQ(counts[1] - counts[0], c.pagedAfter ? 100 : 0);
  }
}

TEST_F(QueuePagedListTest, AFindTextLoadsThePagedListWholeAndClearingItShowsTheQueue) {
  ShowPlayingList();
  browser_.SetBrowseFindText(u"q99999");
  const BrowseState& b = browser_.Browse();
  EXPECT_FALSE(b.isVirtual);
  EXPECT_EQ(b.baseRows, list_);
  // The rows are those of the whole list that match, its last entry among them.
  EXPECT_LT(b.rows.size(), list_.size());
  EXPECT_EQ(b.rows.back(), list_.back());
  browser_.ClearBrowseFilter();
  browser_.NotifyPlaylistChanged();
  EXPECT_TRUE(b.pagesQueue);
  EXPECT_TRUE(b.baseRows.empty());
  EXPECT_EQ(browser_.BrowsePathAt(kLong - 1), list_.back());
}

TEST_F(QueuePagedListTest, AMissingFileLeavesThePagedListAndTheQueue) {
  ShowPlayingList(kLong + 1);
  browser_.Browse().focusRow = kLong;
  host_.missing.insert(list_[10]);
  EXPECT_TRUE(browser_.RemoveTrackEverywhere(list_[10]));
  const BrowseState& b = browser_.Browse();
  EXPECT_TRUE(b.pagesQueue);
  EXPECT_EQ(b.RowCount(), kLong);
  EXPECT_EQ(queue_.items.size(), static_cast<size_t>(kLong));
  EXPECT_EQ(browser_.BrowsePathAt(10), list_[11]);
  EXPECT_EQ(b.focusRow, kLong - 1);
}

// Before another list takes the queue the paged list gets its own copy, and keeps showing its
// rows while the queue plays the other list.
TEST_F(QueuePagedListTest, AnotherListTakingTheQueueLeavesThePagedListItsRows) {
  ShowPlayingList();
  browser_.SnapshotPlayingList();
  const BrowseState& b = browser_.Browse();
  EXPECT_FALSE(b.isVirtual);
  EXPECT_EQ(b.rows, list_);
  ASSERT_TRUE(queue_.SetTemporaryList(Paths({"x"}), 0, PlayMode::Sequential));
  queue_.SetSourceSavedPlaylist("other", u"Other");
  browser_.NotifyPlaylistChanged();
  EXPECT_EQ(b.kind, PlaylistSource::Temporary);
  EXPECT_EQ(b.rows, list_);
  // Without that copy (the queue replaced behind its back), the track list shows the playing
  // list rather than another list's rows under its name.
  ShowPlayingList();
  ASSERT_TRUE(queue_.SetTemporaryList(Paths({"y"}), 0, PlayMode::Sequential));
  queue_.SetSourceSavedPlaylist("other", u"Other");
  browser_.NotifyPlaylistChanged();
  EXPECT_EQ(b.kind, PlaylistSource::Saved);
  EXPECT_EQ(ShownRows(), Paths({"y"}));
}

}  // namespace
}  // namespace browsertest
