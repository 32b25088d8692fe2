// The commands of the playlists view (new, rename, copy, clear, delete) and the add-to-playlist
// submenu of the track list and the left pane.

#include <gtest/gtest.h>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"

namespace browsertest {
namespace {

// Runs the playlist commands against a fixture whose store, queue, host and snapshot lists can all
// be inspected afterwards. A typical test stores playlists, rebuilds the pane rows, selects or
// looks up a row, issues a command, and then checks what changed in the store and the queue and
// what the host recorded. The rebuild has to come after the fixture stores a list and before a row
// is looked up. Where a saved playlist is to be the playing one, it is loaded into the queue first
// and then named as the queue's source, so that commands can tell it is playing.
class BrowserPlaylistsTest : public BrowserTest {
 protected:
  // The saved playlist row shown and selected.
  int32_t SelectSaved(const std::string& id) {
    browser_.RebuildLibraryPaneRows(true);
    const int32_t row = browser_.FindSavedPlaylistRow(id);
    browser_.SelectLibraryRow(row);
    return row;
  }
  // Looks at the newest message only, and the empty check keeps back() from being called on an
  // empty vector. An older message can satisfy it, so a test that repeats a key or expects its
  // absence clears the messages first.
  bool LastMessageIs(const char* key) {
    return !host_.messages.empty() && host_.messages.back().text == Localize(key);
  }
};

TEST_F(BrowserPlaylistsTest, NewPlaylistsGetUniqueNamesAndOpenTheirNameForTyping) {
  const std::u16string base = Localize("name.new_playlist");
  browser_.RebuildLibraryPaneRows(false);
  // With -1 as the insert row the playlist goes to the end, which is why the second one is found
  // at index 1 below.
  browser_.CreatePlaylist(-1);
  browser_.CreatePlaylist(-1);
  ASSERT_EQ(store_.Summaries().size(), 2u);
  EXPECT_EQ(store_.Summaries()[0].name, base);
  EXPECT_EQ(store_.Summaries()[1].name, base + u" 2");
  // Each new playlist is selected, shown and opened for its name.
  const int32_t row = browser_.FindSavedPlaylistRow(store_.Summaries()[1].id);
  EXPECT_EQ(browser_.SelectedRow(), row);
  EXPECT_EQ(browser_.Browse().savedId, store_.Summaries()[1].id);
  ASSERT_EQ(host_.renames.size(), 2u);
  EXPECT_EQ(host_.renames.back(), row);

  // Case and surrounding blanks do not make a name free.
  SavePlaylist(u"Road Trip", {});
  struct Case {
    std::u16string wanted;
    std::u16string got;
  };
  // The wanted name is trimmed, compared without regard to case, and numbered from 2 in the
  // spelling that was typed: "  road TRIP\t" becomes "road TRIP", collides with "Road Trip" and
  // yields "road TRIP 2". A blank name falls back to the default one, where the plain name and "
  // 2" are already taken, so it gets " 3".
  const Case cases[] = {{u"  road TRIP\t", u"road TRIP 2"},
                        {u"Road Trip", u"Road Trip 2"},
                        {u"Other", u"Other"},
                        {u" \t ", base + u" 3"}};
  for (const Case& c : cases) EXPECT_EQ(browser_.UniquePlaylistName(c.wanted), c.got);
}

TEST_F(BrowserPlaylistsTest, ANewPlaylistWithAnInsertRowLandsAtThatRow) {
  const std::string a = SavePlaylist(u"A", {});
  const std::string b = SavePlaylist(u"B", {});
  browser_.RebuildLibraryPaneRows(false);
  const int32_t lead = browser_.LeadingPlaylistRowCount();
  // The argument is a pane row, not an index into the store: row lead is A and lead + 1 is B, so
  // the new playlist takes store index 1 and pushes B to 2.
  browser_.CreatePlaylist(lead + 1);  // before B
  ASSERT_EQ(store_.Summaries().size(), 3u);
  EXPECT_EQ(store_.Summaries()[0].id, a);
  EXPECT_EQ(store_.Summaries()[2].id, b);
  browser_.CreatePlaylist(0);  // a row above the saved playlists counts as the first saved row
  // The number identifies the playlist: the first one created took the plain name, so finding " 2"
  // at index 0 shows that the second one went to the front.
  EXPECT_EQ(store_.Summaries()[0].name, Localize("name.new_playlist") + std::u16string(u" 2"));
}

TEST_F(BrowserPlaylistsTest, RenamesStoreTheNameWithoutTheListMarks) {
  UseLibrary();
  lists_.cd.present = true;
  lists_.cd.discId = "disc-1";
  lists_.cd.items = Paths({"cd1"});
  const std::string id = SavePlaylist(u"Old", Paths({"a", "b"}));
  ASSERT_NE(browser_.StoreZipPlaylist(u"/z/box.zip", u"box", Paths({"z1"}), 0, 0), nullptr);
  // Built only now, because the lookups below need the CD, ZIP and saved rows to exist.
  browser_.RebuildLibraryPaneRows(false);

  LibraryBrowser::RenameTarget cd;
  ASSERT_TRUE(browser_.RenameTargetOf(RowOf(PlaylistSource::Cd), &cd));
  const std::u16string mark = Localize("name.cd_mark");
  // The typed text carries the mark the pane appends for display. It has to be cut before storing,
  // or the row would show the mark twice.
  EXPECT_TRUE(browser_.CommitLibraryRename(cd, u"X (" + mark + u")"));
  std::u16string stored;
  EXPECT_TRUE(Lib().GetCdDiscName("disc-1", stored));
  EXPECT_EQ(stored, u"X");

  LibraryBrowser::RenameTarget zip;
  ASSERT_TRUE(browser_.RenameTargetOf(RowOf(PlaylistSource::Zip), &zip));
  EXPECT_EQ(zip.initial, u"box");
  // For a ZIP list a typed ".zip" ending is cut as well, so "x.zip" is stored as "x".
  EXPECT_TRUE(browser_.CommitLibraryRename(zip, u"x.zip"));
  EXPECT_EQ(lists_.zipPlaylists[0].name, u"x");

  // A playing saved playlist keeps playing under its new name.
  ASSERT_TRUE(store_.LoadIntoQueue(id, queue_, 0));
  queue_.SetSourceSavedPlaylist(id, u"Old");
  LibraryBrowser::RenameTarget saved;
  ASSERT_TRUE(browser_.RenameTargetOf(browser_.FindSavedPlaylistRow(id), &saved));
  EXPECT_FALSE(browser_.CommitLibraryRename(saved, u"  \t"));  // empty: the editor stays
  EXPECT_TRUE(browser_.CommitLibraryRename(saved, u" New "));
  EXPECT_EQ(store_.FindSummary(id)->name, u"New");
  // The queue holds its own copy of the source name, set to "Old" above, so the rename has to
  // update it along with the store.
  EXPECT_EQ(queue_.sourceName, u"New");
  EXPECT_EQ(queue_.items.size(), 2u);
  EXPECT_EQ(host_.stops, 0);

  // The temporary list and the URL list are not renamed in place.
  LibraryBrowser::RenameTarget none;
  EXPECT_FALSE(browser_.RenameTargetOf(RowOf(PlaylistSource::Temporary), &none));
  browser_.SelectLibraryRow(RowOf(PlaylistSource::Temporary));
  browser_.RenameSelectedPlaylist();
  EXPECT_TRUE(LastMessageIs("msg.rename_temp"));
}

TEST_F(BrowserPlaylistsTest, ClearingAPlayingPlaylistStopsButKeepsItAttached) {
  const std::string id = SavePlaylist(u"Mix", Paths({"a", "b"}));
  ASSERT_TRUE(store_.LoadIntoQueue(id, queue_, 0));
  queue_.SetSourceSavedPlaylist(id, u"Mix");
  SelectSaved(id);

  // The host answers the confirmation with this value. A refusal must leave both tracks stored,
  // and the single recorded question shows that the command did ask.
  host_.answer = false;
  browser_.ClearSelectedPlaylist();
  EXPECT_EQ(StoredItems(id).size(), 2u);
  ASSERT_EQ(host_.questions.size(), 1u);

  host_.answer = true;
  browser_.ClearSelectedPlaylist();
  EXPECT_TRUE(StoredItems(id).empty());
  EXPECT_EQ(host_.stops, 1);
  EXPECT_TRUE(queue_.items.empty());
  // The queue is empty but still names the playlist as its source, so emptying the tracks does not
  // switch it to the temporary list.
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Saved);
  EXPECT_EQ(queue_.sourceId, id);
  EXPECT_TRUE(browser_.Browse().rows.empty());
}

TEST_F(BrowserPlaylistsTest, DeletingThePlayingPlaylistGivesTheQueueBackToTheTemporaryList) {
  lists_.temporary.items = Paths({"t1", "t2"});
  // Index 1 rather than 0, so that the check on the queue's index proves the position was restored
  // and not merely reset.
  lists_.temporary.index = 1;
  lists_.temporary.present = true;
  const std::string id = SavePlaylist(u"Mix", Paths({"a"}));
  ASSERT_TRUE(store_.LoadIntoQueue(id, queue_, 0));
  queue_.SetSourceSavedPlaylist(id, u"Mix");
  SelectSaved(id);
  browser_.DeleteSelectedPlaylist();
  EXPECT_EQ(store_.FindSummary(id), nullptr);
  EXPECT_EQ(host_.stops, 1);
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Temporary);
  EXPECT_EQ(queue_.items, Paths({"t1", "t2"}));
  EXPECT_EQ(queue_.index, 1);
  // The selection has to move because the deleted row is gone. The second delete below relies on
  // it, as it acts on the temporary row selected here.
  EXPECT_EQ(browser_.SelectedRow(), RowOf(PlaylistSource::Temporary));
  // The temporary list's current entry is loaded (not started) for the now-playing texts.
  EXPECT_EQ(host_.loadedEntries, Paths({"t2"}));
  EXPECT_TRUE(host_.played.empty());

  // The temporary list itself is never deleted.
  browser_.DeleteSelectedPlaylist();
  EXPECT_TRUE(LastMessageIs("msg.delete_temp"));
}

TEST_F(BrowserPlaylistsTest, ACopyOfAFilteredPlaylistHoldsEveryTrack) {
  const std::string id = SavePlaylist(u"Mix", Paths({"alpha", "omega", "kappa"}));
  SelectSaved(id);
  // Using the path as the title gives the find text something to match.
  browser_.SetDisplaySource([](const std::u16string& path) {
    MediaTrackDisplay d;
    d.title = path;
    return d;
  });
  browser_.SetBrowseFindText(u"omega");
  // Confirms that the filter hides two of the three tracks; without that, a copy made from the
  // visible rows would pass too.
  ASSERT_EQ(browser_.Browse().rows.size(), 1u);
  browser_.SavePlaylistAs();
  ASSERT_EQ(store_.Summaries().size(), 2u);
  EXPECT_EQ(store_.Summaries()[1].name, LocalizeFormat1("name.playlist_copy", u"Mix"));
  EXPECT_EQ(StoredItems(store_.Summaries()[1].id), Paths({"alpha", "omega", "kappa"}));
}

TEST_F(BrowserPlaylistsTest, SavingTheTemporaryListWhileAPlaylistPlaysCopiesItsSnapshot) {
  lists_.temporary.items = Paths({"t1"});
  lists_.temporary.present = true;
  const std::string id = SavePlaylist(u"Mix", Paths({"a"}));
  ASSERT_TRUE(store_.LoadIntoQueue(id, queue_, 0));
  queue_.SetSourceSavedPlaylist(id, u"Mix");
  browser_.RebuildLibraryPaneRows(false);
  // The selected row decides what is saved, not the playing list: the queue holds "a" while the
  // copy must hold "t1".
  browser_.SetSelectedRow(RowOf(PlaylistSource::Temporary));
  browser_.SavePlaylistAs();
  ASSERT_EQ(store_.Summaries().size(), 2u);
  EXPECT_EQ(StoredItems(store_.Summaries()[1].id), Paths({"t1"}));
}

TEST_F(BrowserPlaylistsTest, AddToIdsCoverTheFirst256PlaylistsOnly) {
  // An index of 300 empty playlists, written at once.
  std::vector<PlaylistSummary> summaries(300);
  // Each id carries its index, p0 to p299, so the list reaches past the 256 command ids of the
  // submenu.
  for (size_t i = 0; i < summaries.size(); ++i) {
    summaries[i].id = "p" + std::to_string(i);
    summaries[i].name = u"P" + Utf8ToWide(std::to_string(i));
  }
  SavePlaylist(u"first", {});  // makes the folder
  ztest::WriteFile(std::filesystem::path(store_.Directory()) / "index.json",
                   PlaylistStore::IndexText(summaries));
  // The index file was replaced on disk, so the store has to read it again before the rows are
  // rebuilt.
  ASSERT_TRUE(store_.Load()) << store_.LastError();
  browser_.RebuildLibraryPaneRows(false);
  const int32_t row = RowOf(PlaylistSource::Temporary);
  // The result tells whether the command id belongs to this handler, not whether tracks were
  // added. Offset 255 is the last id of the range, and offset 256 is refused although a playlist
  // with that index exists.
  EXPECT_TRUE(browser_.HandleAddRowToPlaylistCommand(kCmdSavedPlaylistRange.first + 255, row));
  EXPECT_FALSE(browser_.HandleAddRowToPlaylistCommand(kCmdSavedPlaylistRange.first + 256, row));
  EXPECT_FALSE(browser_.HandleAddRowToPlaylistCommand(kCmdPlaylistCreate, row));
}

TEST_F(BrowserPlaylistsTest, AddingTracksReportsDuplicatesAndRowsWithoutTracks) {
  UseLibrary();
  Store({libtest::Record(u"/m/a.flac", u"A", u"Kit Lane"),
         libtest::Record(u"/m/b.flac", u"B", u"Kit Lane")});
  const std::string id = SavePlaylist(u"Mix", {});
  browser_.RebuildLibraryPaneRows(false);

  // A list row of the playlists view holds no tracks for the submenu.
  for (const uint32_t cmd :
       {kCmdAddToTempList, kCmdAddToNewPlaylist, kCmdSavedPlaylistRange.first}) {
    // Cleared on each pass, or the message of the previous command would satisfy the check for
    // this one.
    host_.messages.clear();
    EXPECT_TRUE(browser_.HandleAddRowToPlaylistCommand(cmd, browser_.FindSavedPlaylistRow(id)));
    EXPECT_TRUE(LastMessageIs("msg.library_add_to_pl_empty")) << cmd;
  }

  browser_.SetLibraryViewMode(kViewArtists);
  ASSERT_EQ(browser_.Rows().size(), 1u);
  host_.messages.clear();
  // The first id of the range means the first saved playlist, here Mix, and row 0 is the only
  // artist, so both of that artist's tracks are added.
  EXPECT_TRUE(browser_.HandleAddRowToPlaylistCommand(kCmdSavedPlaylistRange.first, 0));
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(StoredItems(id).size(), 2u);
  // The same tracks again: nothing is added. A name differing in letter case is another file on
  // Linux, and goes in.
  EXPECT_TRUE(browser_.AddPathsToSavedPlaylist({u"/m/a.flac"}, *store_.FindSummary(id)));
  EXPECT_TRUE(LastMessageIs("msg.add_dup"));
  EXPECT_EQ(StoredItems(id).size(), 2u);
  // The duplicate message from the previous add would otherwise still be the last one and fail the
  // negative check below.
  host_.messages.clear();
  EXPECT_TRUE(browser_.AddPathsToSavedPlaylist({u"/m/A.flac"}, *store_.FindSummary(id)));
  EXPECT_FALSE(LastMessageIs("msg.add_dup"));
  EXPECT_EQ(StoredItems(id).size(), 3u);
}

TEST_F(BrowserPlaylistsTest, AddingToTheWaitingTemporaryListLeavesTheQueueAlone) {
  const std::string id = SavePlaylist(u"Mix", Paths({"a"}));
  ASSERT_TRUE(store_.LoadIntoQueue(id, queue_, 0));
  queue_.SetSourceSavedPlaylist(id, u"Mix");
  // A copy taken beforehand, since comparing the queue with itself later would show nothing.
  const PathList before = queue_.items.ToVector();
  EXPECT_TRUE(browser_.AddPathsToTemporaryList(Paths({"x", "y"})));
  EXPECT_EQ(queue_.items, before);
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Saved);
  EXPECT_EQ(host_.stops, 0);
  EXPECT_TRUE(host_.played.empty());
  // No temporary list was set up in this test, so the first add also has to work from an empty
  // one.
  EXPECT_EQ(lists_.temporary.items, Paths({"x", "y"}));
  EXPECT_TRUE(browser_.AddPathsToTemporaryList(Paths({"x"})));
  EXPECT_TRUE(LastMessageIs("msg.add_dup"));
}

TEST_F(BrowserPlaylistsTest, TheTrackCommandOfAPagedListAddsTheClickedRowsOwnPath) {
  const std::string id = SavePlaylist(u"Mix", {});
  BrowseState& b = browser_.Browse();
  b.kind = PlaylistSource::Category;
  b.isVirtual = true;
  // The window is set by hand: of 1000 rows only 500 to 599 are loaded, as b.rows[0] to
  // b.rows[99].
  b.virtualCount = 1000;
  b.windowStart = 500;
  b.rows = NumberedPaths("t", 100);
  // The row counts from the top of the whole list, so 510 maps to 510 - 500 = 10, the path t010.
  // Used directly as an index, 510 would run past the 100 loaded rows.
  EXPECT_TRUE(browser_.HandleAddTracksToPlaylistCommand(kCmdSavedPlaylistRange.first, 510));
  EXPECT_EQ(StoredItems(id), PathList{u"/m/t010.flac"});
  // The CD list adds nothing.
  b.kind = PlaylistSource::Cd;
  // The loaded window still covers row 510, so it is the kind of the list alone that makes the
  // command return false.
  EXPECT_FALSE(browser_.HandleAddTracksToPlaylistCommand(kCmdAddToTempList, 510));
}

}  // namespace
}  // namespace browsertest
