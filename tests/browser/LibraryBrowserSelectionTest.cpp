// Selection of the track list and the double-click roads: the shown list becomes the play queue,
// the list that played keeps its snapshot, and the right entry plays.

#include <gtest/gtest.h>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"
#include "foundation/Localization.h"
#include "platform/window/WindowTypes.h"

namespace browsertest {
namespace {

std::vector<int32_t> Selected(const BrowseState& b) {
  return std::vector<int32_t>(b.selectedRows.begin(), b.selectedRows.end());
}

class BrowserSelectionTest : public BrowserTest {
 protected:
  // The temporary list of ten tracks is shown (not playing: a saved list plays).
  void ShowTenTracks() {
    BrowseState& b = browser_.Browse();
    b.kind = PlaylistSource::Temporary;
    b.rows = NumberedPaths("t", 10);
    b.baseRows = b.rows;
    queue_.items = Paths({"x"});
    queue_.index = 0;
    queue_.sourceKind = PlaylistSource::Saved;
    queue_.sourceId = "pl_other";
  }
  // n tracks of one album of one artist, "/m/cd-<album>/NNN.flac" (a folder named other than the
  // album, which would read as no album).
  PathList StoreAlbum(const std::u16string& album, int n) {
    PathList paths;
    std::vector<MediaLibrary::TrackRecord> records;
    for (int i = 0; i < n; ++i) {
      paths.push_back(u"/m/cd-" + album + u"/" + NumberedPaths("", i + 1).back().substr(3));
      records.push_back(AlbumTrack(paths.back(), u"Kit Lane", album));
    }
    Store(records);
    return paths;
  }
};

TEST_F(BrowserSelectionTest, ClicksSelectExtendAndToggle) {
  ShowTenTracks();
  const BrowseState& b = browser_.Browse();
  struct Step {
    int32_t row;
    uint32_t modifiers;
    std::vector<int32_t> want;
  };
  const Step steps[] = {
      {2, 0, {2}},
      {9, zwin::kModControl, {2, 9}},
      {5, zwin::kModShift, {2, 3, 4, 5, 6, 7, 8, 9}},  // from the smallest to the largest
      {4, 0, {4}},
      {4, zwin::kModControl, {}},  // the only selected row toggles off and stays focused
  };
  for (const Step& s : steps) {
    browser_.OnTrackRowClick(s.row, s.modifiers);
    EXPECT_EQ(Selected(b), s.want) << "row " << s.row;
    EXPECT_EQ(b.focusRow, s.row);
  }
  // With nothing selected, no focus and a list that does not play, Shift selects the row alone.
  browser_.Browse().focusRow = -1;
  browser_.OnTrackRowClick(6, zwin::kModShift);
  EXPECT_EQ(Selected(b), std::vector<int32_t>{6});
}

TEST_F(BrowserSelectionTest, KeysMoveTheSelectionAndEnterPlaysOnlyOneRow) {
  ShowTenTracks();
  const BrowseState& b = browser_.Browse();
  browser_.MoveBrowseSelection(-1);  // nothing selected: the last row
  EXPECT_EQ(Selected(b), std::vector<int32_t>{9});
  browser_.Browse().selectedRows.clear();
  browser_.Browse().focusRow = -1;
  browser_.MoveBrowseSelection(1);  // and Down the first
  EXPECT_EQ(Selected(b), std::vector<int32_t>{0});
  browser_.SelectAllBrowseRows();
  EXPECT_EQ(b.selectedRows.size(), 10u);
  browser_.PlayFocusedBrowseTrack();  // several rows: nothing
  EXPECT_TRUE(host_.played.empty());
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Saved);
}

TEST_F(BrowserSelectionTest, ADoubleClickOnThePlayingTrackRestartsIt) {
  PlayTemporary(Paths({"a", "b", "c"}), 1);
  browser_.BrowsePlayingList();
  host_.playerActive = true;
  browser_.PlayBrowseTrackAt(1);
  EXPECT_EQ(host_.restarts, 1);
  EXPECT_TRUE(host_.played.empty());
  // Enter on the playing row of the playing list does nothing at all.
  browser_.PlayFocusedBrowseTrack();
  EXPECT_EQ(host_.restarts, 1);
  // Another row of the playing list plays.
  browser_.PlayBrowseTrackAt(2);
  EXPECT_EQ(host_.played, std::vector<int32_t>{2});
}

TEST_F(BrowserSelectionTest, ARowOfAFilteredCategoryStartsTheWholeCategoryAtItsTrack) {
  UseLibrary();
  const PathList album = StoreAlbum(u"Blue", 12);
  std::vector<MediaLibrary::TrackRecord> named;  // ten of the twelve get a title of their own
  for (int i = 0; i < 10; ++i) {
    named.push_back(AlbumTrack(album[i], u"Kit Lane", u"Blue"));
    AssignSharedText(named.back().tags.title, u"Zebra");
  }
  Store(named);
  PlayTemporary(Paths({"t1", "t2"}), 1);
  browser_.SetLibraryViewMode(kViewAlbums);
  browser_.SetBrowseFindText(u"zebra");
  ASSERT_EQ(browser_.Browse().rows.size(), 10u);
  browser_.PlayBrowseTrackAt(7);
  EXPECT_EQ(queue_.items, album);
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Category);
  EXPECT_EQ(queue_.sourceName, u"Blue");
  EXPECT_EQ(host_.played, std::vector<int32_t>{7});
  EXPECT_EQ(queue_.index, 7);
  EXPECT_EQ(lists_.libraryPlay.viewMode, kViewAlbums);
  EXPECT_EQ(host_.stops, 1);
  // The temporary list that played keeps its tracks and entry.
  EXPECT_EQ(lists_.temporary.items, Paths({"t1", "t2"}));
  EXPECT_EQ(lists_.temporary.index, 1);
  EXPECT_TRUE(browser_.BrowseMatchesPlaying());
}

TEST_F(BrowserSelectionTest, ASavedPlaylistsTrackPlaysTheWholePlaylistAndKeepsItsFile) {
  PathList items = NumberedPaths("s", 100);
  // Ten tracks of a name of their own (numbers one digit apart match each other).
  for (int i = 50; i < 60; ++i) items[i] = u"/m/zebra" + items[i].substr(4);
  const std::string id = SavePlaylist(u"Hundred", items);
  PlayTemporary(Paths({"t1", "t2", "t3"}), 2);
  browser_.RebuildLibraryPaneRows(false);
  browser_.SelectLibraryRow(RowOf(PlaylistSource::Saved));
  browser_.SetBrowseFindText(u"zebra");  // zebra050..zebra059
  ASSERT_EQ(browser_.Browse().rows.size(), 10u);
  browser_.PlayBrowseTrackAt(3);
  EXPECT_EQ(queue_.items, items);  // the whole playlist, not the filtered rows
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Saved);
  EXPECT_EQ(queue_.sourceId, id);
  EXPECT_EQ(queue_.sourceName, u"Hundred");
  EXPECT_EQ(host_.played, std::vector<int32_t>{53});
  EXPECT_EQ(StoredItems(id), items);
  EXPECT_EQ(lists_.temporary.items, Paths({"t1", "t2", "t3"}));
  EXPECT_EQ(lists_.temporary.index, 2);
}

TEST_F(BrowserSelectionTest, ALeftRowDoubleClickSnapshotsThePlayingListFirst) {
  UseLibrary();
  const PathList album = StoreAlbum(u"Blue", 3);
  SavePlaylist(u"Road", Paths({"r1", "r2"}));
  PlayTemporary(Paths({"t1", "t2"}), 1);
  browser_.RebuildLibraryPaneRows(false);
  browser_.HandleLibraryRowDoubleClick(RowOf(PlaylistSource::Saved));
  EXPECT_EQ(queue_.items, Paths({"r1", "r2"}));
  EXPECT_EQ(host_.played, std::vector<int32_t>{0});
  EXPECT_EQ(lists_.temporary.items, Paths({"t1", "t2"}));
  // A category double-clicked while the saved list plays; then the temporary list comes back
  // with its own entry and mode.
  browser_.SetLibraryViewMode(kViewAlbums);
  browser_.HandleLibraryRowDoubleClick(RowOf(PlaylistSource::Category, u"Blue"));
  EXPECT_EQ(queue_.items, album);
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Category);
  browser_.SetLibraryViewMode(kViewPlaylists);
  browser_.HandleLibraryRowDoubleClick(RowOf(PlaylistSource::Temporary));
  EXPECT_EQ(queue_.items, Paths({"t1", "t2"}));
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Temporary);
  EXPECT_EQ(queue_.index, 1);
}

TEST_F(BrowserSelectionTest, ADoubleClickOnTheCdRowWithoutADiscIsAClick) {
  lists_.cd = {{u"cd-audio://E/Track 01"}, 0, PlayMode::Sequential, u"Disc", u'E', "", true};
  PlayTemporary(Paths({"t1"}));
  browser_.RebuildLibraryPaneRows(false);
  const int32_t cd = RowOf(PlaylistSource::Cd);
  ASSERT_GE(cd, 0);
  browser_.HandleLibraryRowDoubleClick(cd);
  EXPECT_TRUE(host_.played.empty());
  EXPECT_EQ(browser_.SelectedRow(), cd);
  EXPECT_EQ(browser_.Browse().kind, PlaylistSource::Cd);
  EXPECT_EQ(browser_.Browse().rows, lists_.cd.items);
  EXPECT_EQ(queue_.items, Paths({"t1"}));
}

}  // namespace
}  // namespace browsertest
