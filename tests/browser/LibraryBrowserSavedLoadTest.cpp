// Opening a long saved playlist: its file is read on the pool while the row already shows, the
// tracks arrive with the read's end, and nothing written meanwhile or after loses a track.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/ManualPool.h"
#include "browser/BrowserFixture.h"
#include "foundation/AppMessages.h"

namespace browsertest {
namespace {

// Submitted tasks wait in a manual pool and the messages they post wait in a list, so a test
// decides when a playlist file is read and when the browser hears of it. OpenSaved leaves a long
// list shown but still empty; the test then acts on it, and RunPool runs the read and delivers its
// end message. What happened is judged by comparing the shown rows, the play queue and the stored
// file, which the fixture keeps for the whole test.
class BrowserSavedLoadTest : public BrowserTest {
 protected:
  // A list of exactly this many entries is already expected to be read on the pool, so the limit
  // itself counts as long.
  static constexpr int kLong = static_cast<int>(LibraryBrowser::kAsyncOpenEntries);

  BrowserSavedLoadTest() {
    LibraryBrowser::SortRunner runner;
    // The name is recorded before the pool answers, and the pool's own answer goes back to the
    // browser, which learns from it whether the task was accepted.
    runner.submit = [this](const char* name, std::function<void()> task) {
      tasks_.push_back(name);
      return pool_.Submit(std::move(task));
    };
    // The returned function may run inside a pool task, so it only stores the message under the
    // lock and leaves calling the browser to RunPool.
    runner.mainWindow = [this] {
      return [this](uint32_t message, uint64_t w, int64_t) {
        std::lock_guard lock(postMutex_);
        posts_.push_back({message, w});
        return true;
      };
    };
    browser_.SetSortRunner(std::move(runner));
  }

  // Runs the pool's tasks and hands their end messages to the browser, as the main window does.
  void RunPool() {
    pool_.RunAll();
    std::vector<std::pair<uint32_t, uint64_t>> posts;
    {
      // The messages are swapped out under the lock and delivered after it is released. A handler
      // that posts again then neither blocks on the mutex nor changes the vector being walked; its
      // message waits for the next RunPool.
      std::lock_guard lock(postMutex_);
      posts.swap(posts_);
    }
    for (const auto& [message, generation] : posts) {
      // The end of a playlist read arrives through the same message as the end of a sort, with the
      // generation passed on unchanged.
      if (message == WM_APP_BROWSE_SORT_DONE) browser_.OnBrowseSortDone(generation);
    }
  }

  // A saved playlist of n tracks, its row opened (the read not run yet); its id.
  std::string OpenSaved(const PathList& items) {
    const std::string id = SavePlaylist(u"Long", items);
    // The playlist was only just saved, so the pane rows are rebuilt before its row is looked up
    // by id.
    browser_.RebuildLibraryPaneRows(false);
    browser_.OpenLibraryRow(browser_.FindSavedPlaylistRow(id));
    return id;
  }

  ztest::ManualPool pool_;
  // Not cleared between steps, so a comparison covers every task submitted since the fixture was
  // built.
  std::vector<std::string> tasks_;
  std::mutex postMutex_;
  std::vector<std::pair<uint32_t, uint64_t>> posts_;
};

TEST_F(BrowserSavedLoadTest, ALongPlaylistShowsEveryTrackWhenItsReadEnds) {
  const PathList items = NumberedPaths("t", kLong);
  const std::string id = OpenSaved(items);
  // A reference to the browser's own state: the checks after RunPool see the new rows without
  // asking for it again.
  const BrowseState& b = browser_.Browse();
  EXPECT_EQ(tasks_, std::vector<std::string>{LibraryBrowser::kSavedListTaskName});
  EXPECT_TRUE(browser_.SavedListLoading());
  EXPECT_EQ(b.kind, PlaylistSource::Saved);
  EXPECT_EQ(b.savedId, id);
  EXPECT_EQ(b.RowCount(), 0);
  RunPool();
  EXPECT_FALSE(browser_.SavedListLoading());
  EXPECT_EQ(b.rows, items);
  EXPECT_TRUE(b.readError.empty());
  EXPECT_EQ(browser_.BrowsePathAt(kLong - 1), items.back());
  // The shown rows play: the queue takes the whole list from the clicked row.
  browser_.PlayBrowseTrackAt(7);
  EXPECT_EQ(queue_.items, items);
  EXPECT_EQ(queue_.index, 7);
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Saved);
  EXPECT_EQ(host_.played, std::vector<int32_t>{7});
  EXPECT_EQ(b.focusRow, 7);
  EXPECT_EQ(StoredItems(id), items);
}

TEST_F(BrowserSavedLoadTest, ADoubleClickWhileTheListIsReadPlaysItWhenTheReadEnds) {
  const PathList items = NumberedPaths("t", kLong);
  const std::string id = OpenSaved(items);
  const int32_t row = browser_.FindSavedPlaylistRow(id);
  browser_.HandleLibraryRowDoubleClick(row);
  // The request is kept while the tracks are missing: queue and host stay untouched here, and
  // after RunPool the list starts at entry 0 with no second double-click.
  EXPECT_TRUE(queue_.items.empty());
  EXPECT_TRUE(host_.played.empty());
  RunPool();
  EXPECT_EQ(queue_.items, items);
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Saved);
  EXPECT_EQ(queue_.sourceId, id);
  EXPECT_EQ(host_.played, std::vector<int32_t>{0});
  EXPECT_EQ(browser_.Browse().rows, items);
  EXPECT_TRUE(browser_.BrowseMatchesPlaying());
}

TEST_F(BrowserSavedLoadTest, ADoubleClickOnAListShownWholeQueuesItsRowsWithoutAnotherRead) {
  const PathList items = NumberedPaths("t", kLong);
  const std::string id = OpenSaved(items);
  RunPool();
  // A read now would fail: the queue can only have the tracks from the shown rows.
  std::filesystem::remove(std::filesystem::path(store_.PlaylistFilePath(id)));
  browser_.HandleLibraryRowDoubleClick(browser_.FindSavedPlaylistRow(id));
  EXPECT_EQ(queue_.items, items);
  EXPECT_EQ(queue_.sourceId, id);
  EXPECT_EQ(host_.played, std::vector<int32_t>{0});
  EXPECT_EQ(pool_.Pending(), 0u);
}

TEST_F(BrowserSavedLoadTest, AShortPlaylistOpensAtOnce) {
  const PathList items = Paths({"a", "b", "c"});
  OpenSaved(items);
  // RunPool is not called in this test, so the three rows must be in place when OpenLibraryRow
  // returns.
  EXPECT_TRUE(tasks_.empty());
  EXPECT_FALSE(browser_.SavedListLoading());
  EXPECT_EQ(browser_.Browse().rows, items);
}

TEST_F(BrowserSavedLoadTest, RemovingOneRowOfAnOpenedLongPlaylistKeepsEveryOtherTrack) {
  // After row 3 goes, kLong + 4 tracks remain, so the edited list is still a long one.
  PathList items = NumberedPaths("t", kLong + 5);
  const std::string id = OpenSaved(items);
  RunPool();
  browser_.RemoveBrowseTrackAt(3);
  items.erase(items.begin() + 3);
  EXPECT_EQ(browser_.Browse().rows, items);
  EXPECT_EQ(StoredItems(id), items);
}

TEST_F(BrowserSavedLoadTest, NothingWrittenWhileTheReadRunsLosesATrack) {
  PathList items = NumberedPaths("t", kLong);
  items.push_back(u"/m/gone.flac");
  // Each step acts on the list while its read is still in flight.
  struct Case {
    const char* name;
    std::function<void(LibraryBrowser&, RecordingHost&)> act;
    PathList added;  // what the step adds behind the list's own tracks
  };
  const std::vector<Case> cases = {
      {"a deleted file is removed everywhere",
       [](LibraryBrowser& b, RecordingHost& h) {
         h.missing.insert(u"/m/gone.flac");
         b.RemoveTrackEverywhere(u"/m/gone.flac");
       },
       {}},
      {"tracks added to the shown list",
       [](LibraryBrowser& b, RecordingHost&) { b.AddPathsToBrowseList(Paths({"new"}), -1); },
       Paths({"new"})},
      {"tracks added to the playlist by its menu",
       [this](LibraryBrowser& b, RecordingHost&) {
         // Each case removes its playlist at the end, so the last summary is the one OpenSaved has
         // just saved.
         b.AddPathsToSavedPlaylist(Paths({"new"}), store_.Summaries().back());
       },
       Paths({"new"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case marks a file as missing; without this the later cases would inherit it.
    host_.missing.clear();
    const std::string id = OpenSaved(items);
    c.act(browser_, host_);
    RunPool();
    PathList expected = items;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    const PathList stored = StoredItems(id);
    // The deleted file may go; every other track stays, in order.
    PathList kept = stored;
    std::erase(kept, u"/m/gone.flac");
    std::erase(expected, u"/m/gone.flac");
    EXPECT_EQ(kept, expected);
    // The shown rows are held to the same expectation as the file, so an edit that reached only
    // one of the two fails.
    PathList shown = browser_.Browse().rows;
    std::erase(shown, u"/m/gone.flac");
    EXPECT_EQ(shown, expected);
    ASSERT_TRUE(store_.Remove(id));
  }
}

TEST_F(BrowserSavedLoadTest, AReadForAListNoLongerShownIsDropped) {
  const std::string id = OpenSaved(NumberedPaths("t", kLong));
  const std::string other = SavePlaylist(u"Short", Paths({"s"}));
  browser_.RebuildLibraryPaneRows(true);
  // The short list opens at once, so its row is already showing when RunPool delivers the end of
  // the first list's read.
  browser_.OpenLibraryRow(browser_.FindSavedPlaylistRow(other));
  RunPool();
  EXPECT_EQ(browser_.Browse().savedId, other);
  EXPECT_EQ(browser_.Browse().rows, Paths({"s"}));
  EXPECT_EQ(StoredItems(id).size(), static_cast<size_t>(kLong));
}

TEST_F(BrowserSavedLoadTest, ClearingTheListWhileItIsReadKeepsItEmpty) {
  const std::string id = OpenSaved(NumberedPaths("t", kLong));
  // The pool has not run yet, so the read ends after the clear. Its result must not bring the old
  // tracks back, neither into the rows nor into the file.
  browser_.ClearSelectedPlaylist();
  RunPool();
  EXPECT_EQ(browser_.Browse().RowCount(), 0);
  EXPECT_TRUE(StoredItems(id).empty());
}

TEST_F(BrowserSavedLoadTest, AnUnreadableFileFoundByTheReadRefusesEdits) {
  const std::string id = OpenSaved(NumberedPaths("t", kLong));
  // The file is cut off after the row opened and before the pool runs, so the failure is met by
  // the read itself and not by the opening.
  ztest::WriteFile(std::filesystem::path(store_.PlaylistFilePath(id)), "{\"items\": [1, 2");
  RunPool();
  EXPECT_EQ(browser_.Browse().RowCount(), 0);
  EXPECT_FALSE(browser_.Browse().readError.empty());
  // The list is empty only because its read failed. Taking it for a truly empty one would let an
  // add replace the file's contents with the single new track.
  EXPECT_FALSE(browser_.AddPathsToBrowseList(Paths({"new"}), -1));
}

}  // namespace
}  // namespace browsertest
