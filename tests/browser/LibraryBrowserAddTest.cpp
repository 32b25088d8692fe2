// Adding tracks to the shown list: where they go (the queue, the saved playlist's file, the
// temporary list's snapshot), duplicates, read-only lists, and what a cancel or an unreadable
// playlist may not do.

#include <gtest/gtest.h>

#include <filesystem>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"
#include "foundation/Localization.h"

namespace browsertest {
namespace {

// Each test puts a list on show, adds paths as a command (AddPathsToBrowseList) or as a drop
// (AddDroppedPathsToBrowseList), and then compares the shown rows with the place that should have
// received the tracks. The shown list and the playing queue are separate state, so most cases make
// them differ and check that the other one stays as it was. Pane rows are rebuilt after playlists
// or the queue are set up, because the tests select lists by their row. The recorded host supplies
// the messages and progress stages, and can cancel at a chosen stage.
class BrowserAddTest : public BrowserTest {
 protected:
  // Shows the saved playlist in the track list (the temporary list plays).
  std::string ShowSaved(const PathList& items) {
    const std::string id = SavePlaylist(u"Road", items);
    PlayTemporary(Paths({"t1"}));
    browser_.RebuildLibraryPaneRows(false);
    browser_.SelectLibraryRow(RowOf(PlaylistSource::Saved));
    // An EXPECT, since gtest's ASSERT macros return without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_EQ(browser_.Browse().savedId, id);
    return id;
  }
};

TEST_F(BrowserAddTest, InsertingIntoASavedPlaylistWritesItsFileAndMovesTheFocus) {
  const std::string id = ShowSaved(NumberedPaths("s", 6));
  browser_.Browse().focusRow = 5;
  ASSERT_TRUE(browser_.AddPathsToBrowseList(Paths({"new1", "new2"}), 3));
  PathList want = NumberedPaths("s", 6);
  want.insert(want.begin() + 3, {u"/m/new1.flac", u"/m/new2.flac"});
  EXPECT_EQ(browser_.Browse().rows, want);
  // The focus stays on the same track: row 5 lies behind the insertion point 3, so two new rows
  // push it to 5 + 2 = 7.
  EXPECT_EQ(browser_.Browse().focusRow, 7);
  EXPECT_EQ(StoredItems(id), want);
  EXPECT_EQ(browser_.Rows()[static_cast<size_t>(RowOf(PlaylistSource::Saved))].trackCount, 8u);
  EXPECT_EQ(queue_.items, Paths({"t1"}));  // the playing list is untouched
}

TEST_F(BrowserAddTest, PathsAlreadyThereAreReportedForCommandsAndSilentForDrops) {
  const std::string id = ShowSaved(Paths({"a", "b"}));
  // True although nothing was added: the result does not tell whether the list grew. The position
  // -1 means the end of the list.
  EXPECT_TRUE(browser_.AddPathsToBrowseList({u"/m/a.flac", u"/m/b.flac"}, -1));
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0].text, Localize("msg.add_dup"));
  EXPECT_EQ(host_.messages[0].caption, "menu.track_add");
  browser_.AddDroppedPathsToBrowseList(Paths({"a"}));
  EXPECT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(StoredItems(id), Paths({"a", "b"}));
  // A name differing in letter case is another file on Linux: it joins the list.
  browser_.AddDroppedPathsToBrowseList({u"/m/A.flac"});
  EXPECT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(StoredItems(id), PathList({u"/m/a.flac", u"/m/b.flac", u"/m/A.flac"}));
}

TEST_F(BrowserAddTest, TheCdZipAndUrlListsTakeNothing) {
  for (PlaylistSource kind : {PlaylistSource::Cd, PlaylistSource::Zip, PlaylistSource::Url}) {
    browser_.Browse().kind = kind;
    browser_.Browse().rows = Paths({"a"});
    // Refused with false, unlike the duplicates above, which return true with a message.
    EXPECT_FALSE(browser_.AddPathsToBrowseList(Paths({"b"}), -1));
    browser_.AddDroppedPathsToBrowseList(Paths({"b"}));
    EXPECT_EQ(browser_.Browse().rows, Paths({"a"}));
  }
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(BrowserAddTest, TheTemporaryListShownWhileAnotherPlaysTakesTheTracks) {
  ShowSaved(Paths({"a"}));
  ASSERT_TRUE(queue_.SetTemporaryList(Paths({"p"}), 0, PlayMode::Sequential));
  queue_.SetSourceSavedPlaylist("pl_elsewhere", u"Elsewhere");
  // The queue now belongs to another saved playlist, so the temporary list exists only in this
  // snapshot. The drop has to land here and leave the queue at "p".
  lists_.temporary = {Paths({"t1"}), 0, PlayMode::Sequential, true};
  browser_.RebuildLibraryPaneRows(false);  // opens the temporary list
  ASSERT_EQ(browser_.Browse().kind, PlaylistSource::Temporary);
  browser_.AddDroppedPathsToBrowseList(Paths({"t2"}));
  EXPECT_EQ(lists_.temporary.items, Paths({"t1", "t2"}));
  EXPECT_EQ(browser_.Browse().rows, Paths({"t1", "t2"}));
  EXPECT_EQ(queue_.items, Paths({"p"}));
  EXPECT_EQ(browser_.Rows()[0].trackCount, 2u);
}

TEST_F(BrowserAddTest, AFilteredSavedListReceivesTheWholeListWithTheNewTracks) {
  const std::string id = ShowSaved(Paths({"apple", "banana", "cherry"}));
  browser_.SetBrowseFindText(u"nana");
  ASSERT_EQ(browser_.Browse().rows, Paths({"banana"}));
  // Only "banana" is shown at this point. Saving the shown rows plus the new one would lose
  // "apple" and "cherry" from the file.
  ASSERT_TRUE(browser_.AddPathsToBrowseList(Paths({"date"}), -1));
  EXPECT_TRUE(browser_.Browse().findText.empty());
  EXPECT_EQ(StoredItems(id), Paths({"apple", "banana", "cherry", "date"}));
}

TEST_F(BrowserAddTest, AShownCategoryBecomesThePlayQueueBeforeTheAdd) {
  UseLibrary();
  Store({libtest::Record(u"/m/k/1.flac", u"One", u"Kit Lane")});
  PlayTemporary(Paths({"t1"}));
  browser_.SetLibraryViewMode(kViewArtists);
  ASSERT_TRUE(browser_.AddPathsToBrowseList(Paths({"new"}), -1));
  // The category's own track comes first, then the added one. The temporary list that was playing
  // is kept in its snapshot, checked below.
  EXPECT_EQ(queue_.items, (PathList{u"/m/k/1.flac", u"/m/new.flac"}));
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Category);
  EXPECT_EQ(lists_.temporary.items, Paths({"t1"}));
}

TEST_F(BrowserAddTest, ACancelWhileSavingStillWritesTheList) {
  const std::string id = ShowSaved(Paths({"a"}));
  // By stage 2 the tracks are already placed in the list, so a cancel there comes too late to undo
  // the add: 1 + 120 = 121 items are stored.
  host_.cancelAtStage = 2;
  const PathList batch = NumberedPaths("n", 120);  // enough for the progress window
  EXPECT_TRUE(browser_.AddPathsToBrowseList(batch, -1));
  EXPECT_EQ(host_.progressWindows, 1);
  EXPECT_EQ(host_.stages, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(StoredItems(id).size(), 121u);
  EXPECT_EQ(browser_.Rows()[static_cast<size_t>(RowOf(PlaylistSource::Saved))].trackCount, 121u);
  // A cancel before the tracks are placed changes nothing.
  host_.cancelAtStage = 1;
  host_.stages.clear();
  EXPECT_FALSE(browser_.AddPathsToBrowseList(NumberedPaths("m", 120), -1));
  // Still 121; a second batch let through would have made it 241.
  EXPECT_EQ(StoredItems(id).size(), 121u);
}

TEST_F(BrowserAddTest, AnUnreadablePlaylistRefusesEditsWithTheStoresError) {
  const std::string id = SavePlaylist(u"Road", Paths({"a", "b"}));
  const std::filesystem::path file(WideToUtf8(store_.PlaylistFilePath(id)));
  const std::string before = ztest::ReadFile(file);
  std::filesystem::rename(file, dir_ / "aside.json");
  // A folder at this path makes the read fail, which differs from a playlist file that is simply
  // absent.
  std::filesystem::create_directory(file);  // a folder where the playlist file was
  PlayTemporary(Paths({"t1"}));
  browser_.RebuildLibraryPaneRows(false);
  browser_.SelectLibraryRow(RowOf(PlaylistSource::Saved));
  EXPECT_TRUE(browser_.Browse().rows.empty());
  EXPECT_FALSE(browser_.AddPathsToBrowseList(Paths({"c"}), -1));
  browser_.AddDroppedPathsToBrowseList(Paths({"d"}));
  // The opening says why the list is empty, and each refused edit says it again.
  ASSERT_EQ(host_.messages.size(), 3u);
  // Three messages: one from opening the row, one from the command and one from the drop.
  for (const Message& m : host_.messages)
    EXPECT_EQ(WideToUtf8(m.text), LocalizeUtf8(kErrPlaylistRead));
  EXPECT_EQ(host_.messages[0].caption, "msg.playlist_read_fail");
  browser_.SaveActiveListToStore();
  // This remove throws if the folder is not empty, so it also shows that nothing was written
  // inside it.
  std::filesystem::remove(file);
  std::filesystem::rename(dir_ / "aside.json", file);
  EXPECT_EQ(StoredItems(id), Paths({"a", "b"}));
  EXPECT_EQ(ztest::ReadFile(file), before);
}

}  // namespace
}  // namespace browsertest
