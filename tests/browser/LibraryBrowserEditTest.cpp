// Row edits: tracks and saved playlists reordered by dragging, rows removed, and what happens to
// the playing track when its row goes.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"
#include "foundation/Localization.h"
#include "platform/fs/FaultInjector.h"

namespace browsertest {
namespace {

class BrowserEditTest : public BrowserTest {
 protected:
  // The temporary list t000..t009 shown; playing: it is the play queue too (entry 3 current).
  void ShowTenTracks(bool playing) {
    const PathList items = NumberedPaths("t", 10);
    if (playing) {
      PlayTemporary(items, 3);
    } else {
      queue_.items = Paths({"x"});
      queue_.index = 0;
      queue_.sourceKind = PlaylistSource::Saved;
      queue_.sourceId = "pl_other";
      lists_.temporary.items = items;
      lists_.temporary.present = true;
    }
    browser_.Browse().kind = PlaylistSource::Temporary;
    browser_.SetBrowseList(items);
  }
  // The saved playlist shown and playing (double click on its row), entry 0 current.
  std::string PlaySaved(const PathList& items) {
    const std::string id = SavePlaylist(u"Mix", items);
    browser_.RebuildLibraryPaneRows(false);
    browser_.HandleLibraryRowDoubleClick(RowOf(PlaylistSource::Saved));
    EXPECT_TRUE(browser_.BrowseMatchesPlaying());
    return id;
  }
  void Select(std::initializer_list<int32_t> rows) {
    BrowseState& b = browser_.Browse();
    b.selectedRows = rows;
    b.focusRow = *rows.begin();
  }
  // The names of a list's paths by their numbers ("t005" gives 5).
  static std::vector<int> Numbers(const PathList& list) {
    std::vector<int> out;
    for (const std::u16string& p : list) out.push_back(std::stoi(WideToUtf8(p.substr(4, 3))));
    return out;
  }
};

TEST_F(BrowserEditTest, DraggedRowsLandTogetherAndStaySelected) {
  for (const bool playing : {false, true}) {
    SCOPED_TRACE(playing ? "playing" : "not playing");
    ShowTenTracks(playing);
    Select({2, 5});
    browser_.DropDraggedTracksAt(0);
    const std::vector<int> want = {2, 5, 0, 1, 3, 4, 6, 7, 8, 9};
    const BrowseState& b = browser_.Browse();
    EXPECT_EQ(Numbers(b.rows), want);
    EXPECT_EQ(b.selectedRows, (std::set<int32_t>{0, 1}));
    EXPECT_EQ(browser_.TrackSort(), kBrowseSortCustom);
    if (playing) {
      EXPECT_EQ(Numbers(queue_.items.ToVector()), want);
      EXPECT_EQ(queue_.index, 4);  // t003 plays on at its new place
      EXPECT_TRUE(host_.played.empty());
    } else {
      EXPECT_EQ(Numbers(lists_.temporary.items), want);
      EXPECT_EQ(queue_.items, Paths({"x"}));
    }
    // At or beyond the end the rows are appended in their order.
    Select({0, 1});
    browser_.DropDraggedTracksAt(99);
    EXPECT_EQ(Numbers(b.rows), (std::vector<int>{0, 1, 3, 4, 6, 7, 8, 9, 2, 5}));
  }
}

TEST_F(BrowserEditTest, ADraggedPlayingSavedPlaylistKeepsItsNewOrderInItsFile) {
  const std::string id = PlaySaved(Paths({"a", "b", "c"}));
  Select({0});
  browser_.DropDraggedTracksAt(3);
  EXPECT_EQ(queue_.items, Paths({"b", "c", "a"}));
  EXPECT_EQ(StoredItems(id), Paths({"b", "c", "a"}));
}

TEST_F(BrowserEditTest, SavedPlaylistsMoveOnlyWhenDroppedElsewhere) {
  SavePlaylist(u"One", {});
  SavePlaylist(u"Two", {});
  SavePlaylist(u"Three", {});
  browser_.RebuildLibraryPaneRows(false);
  const int32_t lead = browser_.LeadingPlaylistRowCount();
  const auto names = [&] {
    std::vector<std::u16string> out;
    for (size_t i = static_cast<size_t>(lead); i < browser_.Rows().size(); ++i)
      out.push_back(browser_.Rows()[i].displayName);
    return out;
  };
  const std::vector<std::u16string> before = names();
  for (const int32_t to : {lead, lead + 1}) {
    browser_.DropDraggedPlaylistRowAt(lead, to);  // on its own row, or the one below
    EXPECT_EQ(names(), before);
  }
  browser_.DropDraggedPlaylistRowAt(lead - 1, lead + 2);  // a special row does not move
  EXPECT_EQ(names(), before);
  browser_.DropDraggedPlaylistRowAt(lead, lead + 3);
  EXPECT_EQ(names(), (std::vector<std::u16string>{before[1], before[2], before[0]}));
  // The order is the store's: a fresh store reads it.
  PlaylistStore fresh(store_.Directory());
  fresh.Load();
  ASSERT_EQ(fresh.Summaries().size(), 3u);
  EXPECT_EQ(fresh.Summaries()[0].name, before[1]);
}

TEST_F(BrowserEditTest, RemovingThePlayingRowMovesOnOrStops) {
  struct Case {
    const char* name;
    int32_t state;   // of the Player
    int32_t row;     // removed (the current entry)
    int32_t played;  // the entry started, -1 none
    int stops, halts, loads;
  };
  const Case cases[] = {
      {"playing", 1, 3, 3, 0, 0, 0},    // the track that followed starts
      {"paused", 2, 3, -1, 0, 1, 1},    // it is loaded, not started
      {"last row", 1, 9, -1, 1, 0, 1},  // playback stops, the clamped entry is loaded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowTenTracks(true);
    queue_.index = c.row;
    host_ = RecordingHost();
    host_.hasTrack = true;
    host_.playerState = c.state;
    browser_.RemoveBrowseTrackAt(c.row);
    EXPECT_EQ(queue_.items.size(), 9u);
    EXPECT_EQ(host_.played, c.played < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.played});
    EXPECT_EQ(host_.stops, c.stops);
    EXPECT_EQ(host_.halts, c.halts);
    EXPECT_EQ(host_.loads, c.loads);
  }
}

TEST_F(BrowserEditTest, RemovingSelectedRowsWithThePlayingOneGoesOnWithTheFirstKeptRow) {
  ShowTenTracks(true);  // t003 current
  host_.hasTrack = true;
  host_.playerState = 1;
  Select({2, 3, 4, 7});
  browser_.RemoveSelectedBrowseTracks();
  EXPECT_EQ(Numbers(queue_.items.ToVector()), (std::vector<int>{0, 1, 5, 6, 8, 9}));
  EXPECT_EQ(host_.halts, 1);                         // halted before the queue changed
  EXPECT_EQ(host_.played, std::vector<int32_t>{2});  // t005, now at 2
  // Every following row selected: playback stops and the queue's entry is loaded.
  host_ = RecordingHost();
  host_.hasTrack = true;
  host_.playerState = 1;
  queue_.index = 4;
  Select({4, 5});
  browser_.RemoveSelectedBrowseTracks();
  EXPECT_EQ(Numbers(queue_.items.ToVector()), (std::vector<int>{0, 1, 5, 6}));
  EXPECT_TRUE(host_.played.empty());
  EXPECT_EQ(host_.stops, 1);
  EXPECT_EQ(host_.loads, 1);
}

TEST_F(BrowserEditTest, RemovingARowOfAFilteredListTakesOnlyThatOccurrence) {
  // The file twice in a saved playlist that is shown, not playing, and filtered to it.
  const std::string id = SavePlaylist(u"Dup", Paths({"song", "other", "song"}));
  browser_.RebuildLibraryPaneRows(false);
  browser_.OpenLibraryRow(RowOf(PlaylistSource::Saved));
  ASSERT_FALSE(browser_.BrowseMatchesPlaying());
  browser_.SetBrowseFindText(u"song");
  ASSERT_EQ(browser_.Browse().rows, Paths({"song", "song"}));
  browser_.RemoveBrowseTrackAt(1);
  EXPECT_EQ(browser_.Browse().rows, Paths({"song"}));
  EXPECT_EQ(StoredItems(id), Paths({"song", "other"}));
}

TEST_F(BrowserEditTest, TheDeleteKeyRemovesTrackRowsUnlessTheLeftPaneHasTheFocus) {
  ShowTenTracks(false);
  Select({4, 6});
  EXPECT_TRUE(browser_.HandleDeleteKey());
  EXPECT_EQ(Numbers(browser_.Browse().rows), (std::vector<int>{0, 1, 2, 3, 5, 7, 8, 9}));
  browser_.Browse().selectedRows.clear();
  browser_.Browse().focusRow = 0;
  EXPECT_TRUE(browser_.HandleDeleteKey());
  EXPECT_EQ(Numbers(browser_.Browse().rows), (std::vector<int>{1, 2, 3, 5, 7, 8, 9}));
  // A click on a left-pane row gives it the focus: the key is the playlist's then.
  browser_.RebuildLibraryPaneRows(false);
  browser_.SelectLibraryRow(0);
  Select({0});
  EXPECT_FALSE(browser_.HandleDeleteKey());
  EXPECT_EQ(browser_.Browse().rows.size(), 7u);
}

TEST_F(BrowserEditTest, TheCdListKeepsItsRows) {
  ShowTenTracks(false);
  browser_.Browse().kind = PlaylistSource::Cd;
  browser_.RemoveBrowseTrackAt(0);
  Select({0, 1});
  browser_.RemoveSelectedBrowseTracks();
  EXPECT_EQ(browser_.Browse().rows.size(), 10u);
}

// A full disk: every edit of a saved list shows the store's error once, and the list (and the
// queue playing it) goes back to what its file keeps, which a fresh store reads too.
TEST_F(BrowserEditTest, AnEditThatCannotBeSavedIsToldAndTheListShowsWhatItsFileKeeps) {
  struct Edit {
    const char* name;
    std::function<void(LibraryBrowser&)> run;
    bool writesWhenShownOnly = true;  // a sort writes the list only while it plays
  };
  const Edit edits[] = {
      {"add", [](LibraryBrowser& b) { b.AddPathsToBrowseList(Paths({"d"}), -1); }},
      {"insert", [](LibraryBrowser& b) { b.AddPathsToBrowseList(Paths({"d"}), 0); }},
      {"drop", [](LibraryBrowser& b) { b.AddDroppedPathsToBrowseList(Paths({"d"})); }},
      {"remove", [](LibraryBrowser& b) { b.RemoveBrowseTrackAt(1); }},
      {"remove selected",
       [](LibraryBrowser& b) {
         b.Browse().selectedRows = {1, 2};
         b.RemoveSelectedBrowseTracks();
       }},
      {"reorder",
       [](LibraryBrowser& b) {
         b.Browse().selectedRows = {0};
         b.DropDraggedTracksAt(3);
       }},
      {"sort", [](LibraryBrowser& b) { b.RunBrowseSortCommand(LibraryBrowser::kSortMenuReverse); },
       false},
  };
  const PathList kept = Paths({"a", "b", "c"});
  for (const bool playing : {false, true}) {
    for (const Edit& e : edits) {
      if (!playing && !e.writesWhenShownOnly) continue;
      SCOPED_TRACE(std::string(e.name) + (playing ? ", playing" : ""));
      std::filesystem::remove_all(store_.Directory());
      store_.Load();
      queue_.Clear();
      const std::string id = SavePlaylist(u"Mix", kept);
      browser_.RebuildLibraryPaneRows(false);
      const int32_t row = RowOf(PlaylistSource::Saved);
      if (playing) {
        browser_.HandleLibraryRowDoubleClick(row);
        ASSERT_TRUE(browser_.BrowseMatchesPlaying());
      } else {
        browser_.SelectLibraryRow(row);
      }
      host_.messages.clear();
      {
        const std::u16string folder = store_.Directory();
        zfs::ScopedFaultInjector full([folder](zfs::FsOp op, std::u16string_view path) {
          return op == zfs::FsOp::Write && path.starts_with(folder) ? ENOSPC : 0;
        });
        e.run(browser_);
      }
      ASSERT_EQ(host_.messages.size(), 1u);
      EXPECT_EQ(host_.messages[0].caption, "msg.playlist_save_fail");
      EXPECT_EQ(WideToUtf8(host_.messages[0].text), LocalizeUtf8(kErrPlaylistWrite));
      EXPECT_EQ(browser_.Browse().rows, kept);
      EXPECT_EQ(StoredItems(id), kept);
      if (playing) {
        EXPECT_EQ(queue_.items, kept);
      }
      const int32_t shown = RowOf(PlaylistSource::Saved);
      ASSERT_GE(shown, 0);
      EXPECT_EQ(browser_.Rows()[static_cast<size_t>(shown)].trackCount, kept.size());
    }
  }
}

}  // namespace
}  // namespace browsertest
