// View modes: switching the first pane, the scope of each pane's visual at a skin switch, the
// second pane's own view and rows, which pane holds the keyboard focus, and a large library's
// view values read on the pool.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "app/ManualPool.h"
#include "foundation/AppMessages.h"
#include "lib/text/Utf.h"

#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"

namespace browsertest {
namespace {

class BrowserViewsTest : public BrowserTest {
 protected:
  void StoreTwoArtistsInTwoFolders() {
    UseLibrary();
    Store({libtest::Record(u"/m/one/a.flac", u"A", u"Kit Lane"),
           libtest::Record(u"/m/two/b.flac", u"B", u"Ode Ray")});
  }
};

TEST_F(BrowserViewsTest, ViewTwelveIsTheArtistsView) {
  StoreTwoArtistsInTwoFolders();
  browser_.SetLibraryViewMode(12);
  EXPECT_EQ(browser_.ViewMode(), kViewArtists);
  EXPECT_EQ(browser_.Rows().size(), 2u);
  const int saves = host_.sessionSaves;
  browser_.SetNowPlayingView(true);
  browser_.SetLibraryViewMode(kViewArtists);  // the same view: only the now-playing view ends
  EXPECT_FALSE(browser_.NowPlayingView());
  EXPECT_EQ(host_.sessionSaves, saves);
  // Another category view starts at the top of its rows.
  browser_.Pane().topLibraryRow = 1;
  browser_.SetLibraryViewMode(kViewFolders);
  EXPECT_EQ(browser_.Pane().topLibraryRow, 0);
  EXPECT_EQ(browser_.Browse().kind, PlaylistSource::Category);
  EXPECT_EQ(browser_.Browse().categoryKey, browser_.Rows()[0].categoryKey);
}

TEST_F(BrowserViewsTest, ASkinSwitchAppliesTheScopeOfEachPane) {
  struct Case {
    int32_t scope;
    int32_t stored;
    int32_t want;
  };
  const Case cases[] = {{kScopePlaylistsOnly, kViewAlbums, kViewPlaylists},
                        {kScopeCategoriesOnly, kViewPlaylists, kViewArtists},
                        {kScopeCategoriesOnly, kViewYears, kViewYears},
                        {kScopeBoth, kViewYears, kViewYears}};
  StoreTwoArtistsInTwoFolders();
  for (const Case& c : cases) {
    host_.firstScope = kScopeBoth;
    browser_.SetLibraryViewMode(c.stored);
    host_.firstScope = c.scope;
    browser_.ApplySkinLibraryPaneDefaults();
    EXPECT_EQ(browser_.ViewMode(), c.want) << c.scope << " " << c.stored;
  }
  EXPECT_EQ(browser_.LastCategoryViewMode(), kViewArtists);
}

TEST_F(BrowserViewsTest, TheSecondPaneActsOnItsOwnRowsAndLeavesTheFirstPaneAlone) {
  StoreTwoArtistsInTwoFolders();
  browser_.SetLibraryViewMode(kViewArtists);
  // Hidden, the second pane takes neither a view nor the focus.
  browser_.SetLibraryViewModeForRole(LibraryBrowser::kSecondLibraryRole, kViewAlbums);
  EXPECT_NE(browser_.SecondViewMode(), kViewAlbums);
  browser_.SetFocusedListPane(LibraryBrowser::kSecondLibraryRole);
  EXPECT_EQ(browser_.LibraryFocus(), 0);

  // A skin with a second pane shows it in its own view (folders unless the session said else).
  host_.secondVisible = true;
  browser_.ApplySkinLibraryPaneDefaults();
  ASSERT_EQ(browser_.SecondRows().size(), 2u);
  const std::vector<LibraryPaneRow> firstRows = browser_.Rows();
  const int32_t firstSelected = browser_.SelectedRow();
  browser_.OnSecondLibraryPaneRowClick(1);
  EXPECT_EQ(browser_.LibraryFocus(), 1);
  EXPECT_EQ(browser_.SecondSelectedRow(), 1);
  EXPECT_EQ(browser_.ViewMode(), kViewArtists);
  EXPECT_EQ(browser_.SelectedRow(), firstSelected);
  ASSERT_EQ(browser_.Rows().size(), firstRows.size());
  for (size_t i = 0; i < firstRows.size(); ++i)
    EXPECT_EQ(browser_.Rows()[i].categoryKey, firstRows[i].categoryKey);
  // The track list shows the folder the second pane opened, paged in the folders' dimension.
  const BrowseState& b = browser_.Browse();
  EXPECT_EQ(b.categoryKey, browser_.SecondRows()[1].categoryKey);
  EXPECT_EQ(b.categoryView, kViewFolders);
  ASSERT_EQ(b.RowCount(), 1);
  EXPECT_FALSE(browser_.BrowsePathAt(0).empty());
}

// A large library's view: its values are read on the pool; until they arrive the panes show an
// empty view, then the rows and the opened list a switch at once shows. A read overtaken by
// another switch is dropped.
class BrowserLargeViewTest : public BrowserTest {
 protected:
  BrowserLargeViewTest() {
    LibraryBrowser::SortRunner runner;
    runner.submit = [this](const char* name, std::function<void()> task) {
      tasks_.push_back(name);
      return pool_.Submit(std::move(task));
    };
    runner.mainWindow = [this] {
      return [this](uint32_t message, uint64_t w, int64_t) {
        std::lock_guard lock(postMutex_);
        posts_.push_back({message, w});
        return true;
      };
    };
    browser_.SetSortRunner(std::move(runner));
  }
  void StoreLargeLibrary() {
    UseLibrary();
    std::vector<MediaLibrary::TrackRecord> records;
    for (int64_t i = 0; i < LibraryBrowser::kAsyncViewTracks; ++i) {
      const std::string n = std::to_string(i);
      records.push_back(AlbumTrack(Utf8ToWide("/m/" + n + ".flac"),
                                   Utf8ToWide("Artist " + std::to_string(i % 97)),
                                   Utf8ToWide("Album " + std::to_string(i % 401))));
    }
    Store(records);
  }
  void RunPool() {
    pool_.RunAll();
    std::vector<std::pair<uint32_t, uint64_t>> posts;
    {
      std::lock_guard lock(postMutex_);
      posts.swap(posts_);
    }
    for (const auto& [message, generation] : posts) {
      if (message == WM_APP_BROWSE_SORT_DONE) browser_.OnBrowseSortDone(generation);
    }
  }
  // What a browser without a runner shows in the view: its rows' keys and the opened list.
  struct Shown {
    std::vector<std::u16string> keys;
    std::u16string openedKey;
    int64_t openedRows = 0;
  };
  static Shown ShownBy(LibraryBrowser& b) {
    Shown s;
    for (const LibraryPaneRow& row : b.Rows())
      s.keys.push_back(row.categoryKey + u"|" + row.displayName);
    s.openedKey = b.Browse().categoryKey;
    s.openedRows = b.Browse().RowCount();
    return s;
  }
  Shown AtOnce(int32_t view) {
    PlayQueue queue;
    ListSnapshots lists;
    RecordingHost host;
    host.queue = &queue;
    LibraryBrowser at(queue, lists, host);
    at.SetLibrary(&Lib());
    at.SetLibraryViewMode(view);
    return ShownBy(at);
  }

  ztest::ManualPool pool_;
  std::vector<std::string> tasks_;
  std::mutex postMutex_;
  std::vector<std::pair<uint32_t, uint64_t>> posts_;
};

TEST_F(BrowserLargeViewTest, TheRowsArriveFromThePoolAsASwitchAtOnceShowsThem) {
  StoreLargeLibrary();
  for (const int32_t view : {kViewArtists, kViewAlbums}) {
    tasks_.clear();
    browser_.SetLibraryViewMode(view);
    EXPECT_EQ(tasks_, std::vector<std::string>{LibraryBrowser::kViewRowsTaskName});
    EXPECT_TRUE(browser_.ViewRowsLoading());
    EXPECT_TRUE(browser_.Rows().empty());
    EXPECT_EQ(browser_.Browse().RowCount(), 0);
    const int saves = host_.sessionSaves;
    RunPool();
    EXPECT_FALSE(browser_.ViewRowsLoading());
    EXPECT_GT(host_.sessionSaves, saves);
    const Shown want = AtOnce(view);
    const Shown got = ShownBy(browser_);
    ASSERT_FALSE(want.keys.empty());
    EXPECT_EQ(got.keys, want.keys) << view;
    EXPECT_EQ(got.openedKey, want.openedKey) << view;
    EXPECT_EQ(got.openedRows, want.openedRows) << view;
  }
}

TEST_F(BrowserLargeViewTest, AReadOvertakenByAnotherSwitchIsDropped) {
  StoreLargeLibrary();
  browser_.SetLibraryViewMode(kViewArtists);
  browser_.SetLibraryViewMode(kViewAlbums);
  // The playlists view is built at once and drops the albums' read too.
  browser_.SetLibraryViewMode(kViewPlaylists);
  EXPECT_FALSE(browser_.ViewRowsLoading());
  const std::vector<LibraryPaneRow> playlists = browser_.Rows();
  RunPool();
  EXPECT_EQ(browser_.ViewMode(), kViewPlaylists);
  ASSERT_EQ(browser_.Rows().size(), playlists.size());
  browser_.SetLibraryViewMode(kViewArtists);
  browser_.SetLibraryViewMode(kViewAlbums);
  RunPool();
  EXPECT_EQ(ShownBy(browser_).keys, AtOnce(kViewAlbums).keys);
}

}  // namespace
}  // namespace browsertest
