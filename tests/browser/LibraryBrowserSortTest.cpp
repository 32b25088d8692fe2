// Sorting the track list: where a sort runs (here, on the pool, in the library), what a finished
// order changes (the queue of the playing list, the snapshot of another), and what a running sort
// does when the list changes under it.

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "app/ManualPool.h"
#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "library/TrackDurationCache.h"
#include "platform/window/Menu.h"

namespace browsertest {
namespace {

struct Post {
  uint32_t message;
  uint64_t generation;
  int64_t lParam;
};

class BrowserSortTest : public BrowserTest {
 protected:
  BrowserSortTest()
      : durations_(
            [this](const std::u16string& path) -> double {
              if (probeThrows_) throw std::runtime_error("probe");
              // "/m/a.flac" lasts longest, then b, then c.
              return static_cast<double>(u'z' - path[3]);
            },
            [](const char*, std::function<void()>) { return false; }) {
    browser_.SetDurations(&durations_);
    LibraryBrowser::SortRunner runner;
    runner.submit = [this](const char* name, std::function<void()> task) {
      tasks_.push_back(name);
      return pool_.Submit(std::move(task));
    };
    runner.mainWindow = [this] {
      return [this](uint32_t message, uint64_t w, int64_t l) {
        std::lock_guard lock(postMutex_);
        posts_.push_back({message, w, l});
        return true;
      };
    };
    browser_.SetSortRunner(std::move(runner));
  }

  // Runs the pool's tasks and hands their posts to the browser, as the main window does.
  void RunPool() {
    pool_.RunAll();
    std::vector<Post> posts;
    {
      std::lock_guard lock(postMutex_);
      posts.swap(posts_);
    }
    for (const Post& p : posts) {
      if (p.message == WM_APP_BROWSE_SORT_DONE) browser_.OnBrowseSortDone(p.generation);
      if (p.message == WM_APP_BROWSE_SORT_PROGRESS) {
        percents_.push_back(p.lParam);
        browser_.OnBrowseSortProgress(p.generation, p.lParam);
      }
    }
  }

  // The temporary list c, a, b shown and playing its entry c.
  void PlayTemporaryCab() {
    PlayTemporary(Paths({"c", "a", "b"}), 0);
    browser_.Browse().kind = PlaylistSource::Temporary;
    browser_.SetBrowseList(queue_.items.ToVector());
  }

  void SortBy(int32_t key) {
    ASSERT_TRUE(browser_.RunBrowseSortCommand(LibraryBrowser::kSortMenuFirst + key));
  }

  // n tracks of one artist whose albums run backwards; the artists view shows them.
  PathList ShowArtistCategory(int n) {
    PathList paths = NumberedPaths("k", n);
    std::vector<MediaLibrary::TrackRecord> records;
    for (int i = 0; i < n; ++i) {
      records.push_back(
          AlbumTrack(paths[i], u"Kit Lane", u"Album " + Utf8ToWide(std::to_string(200000 - i))));
    }
    Store(records);
    browser_.SetLibraryViewMode(kViewArtists);
    EXPECT_EQ(browser_.Browse().kind, PlaylistSource::Category);
    return paths;
  }

  TrackDurationCache durations_;
  bool probeThrows_ = false;
  ztest::ManualPool pool_;
  std::vector<std::string> tasks_;
  std::mutex postMutex_;
  std::vector<Post> posts_;
  std::vector<int64_t> percents_;
};

TEST_F(BrowserSortTest, SortingThePlayingListKeepsItsTrackPlayingAndSelected) {
  PlayTemporaryCab();
  SortBy(kBrowseSortFileName);
  EXPECT_EQ(queue_.items, Paths({"a", "b", "c"}));
  EXPECT_EQ(queue_.index, 2);
  EXPECT_EQ(browser_.Browse().rows, Paths({"a", "b", "c"}));
  EXPECT_EQ(browser_.Browse().focusRow, 2);
  EXPECT_EQ(browser_.Browse().selectedRows, (std::set<int32_t>{2}));
  EXPECT_EQ(lists_.temporary.items, Paths({"a", "b", "c"}));
  EXPECT_TRUE(host_.played.empty());
  EXPECT_EQ(host_.stops, 0);
  EXPECT_TRUE(tasks_.empty());  // a small list sorts at once
  EXPECT_EQ(browser_.TrackSort(), kBrowseSortFileName);
  // Reverse turns the shown order round, whatever made it, and Custom keeps it.
  ASSERT_TRUE(browser_.RunBrowseSortCommand(LibraryBrowser::kSortMenuCustom));
  ASSERT_TRUE(browser_.RunBrowseSortCommand(LibraryBrowser::kSortMenuReverse));
  EXPECT_EQ(queue_.items, Paths({"c", "b", "a"}));
  EXPECT_EQ(queue_.index, 0);
  EXPECT_TRUE(browser_.TrackSortReverse());
  EXPECT_EQ(browser_.TrackSort(), kBrowseSortCustom);
}

TEST_F(BrowserSortTest, ADurationSortRunsOnThePoolAndIgnoresASecondRequest) {
  PlayTemporaryCab();
  SortBy(kBrowseSortDuration);
  ASSERT_EQ(tasks_, (std::vector<std::string>{LibraryBrowser::kSortTaskName}));
  EXPECT_TRUE(browser_.BrowseSortRunning());
  EXPECT_EQ(browser_.BrowseSortPercent(), 0);
  SortBy(kBrowseSortTitle);  // dropped while the first runs
  EXPECT_EQ(tasks_.size(), 1u);
  EXPECT_EQ(queue_.items, Paths({"c", "a", "b"}));
  RunPool();
  EXPECT_FALSE(browser_.BrowseSortRunning());
  EXPECT_EQ(browser_.BrowseSortPercent(), -1);
  EXPECT_EQ(host_.waitCursors, 0);
  EXPECT_EQ(queue_.items, Paths({"a", "b", "c"}));
  EXPECT_EQ(queue_.index, 2);
  EXPECT_EQ(browser_.Browse().selectedRows, (std::set<int32_t>{2}));
  ASSERT_FALSE(percents_.empty());
  EXPECT_TRUE(std::is_sorted(percents_.begin(), percents_.end()));
  EXPECT_EQ(std::adjacent_find(percents_.begin(), percents_.end()), percents_.end());
  EXPECT_LE(percents_.back(), 99);
}

TEST_F(BrowserSortTest, AResultForAListThatIsNoLongerShownIsDropped) {
  const std::string id = SavePlaylist(u"Saved", Paths({"y", "x"}));
  browser_.RebuildLibraryPaneRows(false);
  struct Case {
    const char* name;
    std::function<void()> switchList;
  };
  const Case cases[] = {
      {"a row opens", [&] { browser_.OpenLibraryRow(RowOf(PlaylistSource::Saved)); }},
      {"a new list",
       [&] {
         browser_.SetBrowseList(Paths({"q", "p"}));
       }},
      {"the kind changes",
       [&] {
         browser_.Browse().kind = PlaylistSource::Saved;
         browser_.Browse().savedId = id;
       }},
  };
  for (const bool playing : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (playing ? ", playing" : ""));
      PlayTemporaryCab();
      if (!playing) {  // a saved list plays
        queue_.items = Paths({"z"});
        queue_.sourceKind = PlaylistSource::Saved;
        queue_.sourceId = "pl_other";
      }
      const PathList queued = queue_.items.ToVector();
      SortBy(kBrowseSortDuration);
      ASSERT_TRUE(browser_.BrowseSortRunning());
      c.switchList();
      const PathList shown = browser_.Browse().rows;
      RunPool();
      EXPECT_FALSE(browser_.BrowseSortRunning());
      EXPECT_EQ(host_.waitCursors, 0);
      // Neither the queue nor the list now shown took the old list's order.
      EXPECT_EQ(queue_.items, queued);
      EXPECT_EQ(browser_.Browse().rows, shown);
      tasks_.clear();
    }
  }
}

TEST_F(BrowserSortTest, AFailedSortEndsItsRunningStateAndKeepsTheOrder) {
  PlayTemporaryCab();
  probeThrows_ = true;
  SortBy(kBrowseSortDuration);
  ASSERT_TRUE(browser_.BrowseSortRunning());
  RunPool();
  EXPECT_FALSE(browser_.BrowseSortRunning());
  EXPECT_EQ(browser_.BrowseSortPercent(), -1);
  EXPECT_EQ(queue_.items, Paths({"c", "a", "b"}));
  // A refused task ends it at once.
  probeThrows_ = false;
  pool_.refuse = true;
  SortBy(kBrowseSortDuration);
  EXPECT_FALSE(browser_.BrowseSortRunning());
  EXPECT_EQ(browser_.BrowseSortPercent(), -1);
}

TEST_F(BrowserSortTest, LargeCategoriesSortOnThePoolInTheLibraryOrByTheEngine) {
  UseLibrary();
  const PathList paths = ShowArtistCategory(5000);
  ASSERT_TRUE(browser_.Browse().isVirtual);
  // By album: the library orders the paths (the albums run backwards).
  SortBy(kBrowseSortAlbum);
  ASSERT_EQ(tasks_, (std::vector<std::string>{LibraryBrowser::kSortDbTaskName}));
  RunPool();
  EXPECT_FALSE(browser_.Browse().isVirtual);
  ASSERT_EQ(browser_.Browse().rows.size(), 5000u);
  EXPECT_EQ(browser_.Browse().rows.front(), paths.back());
  // By title: loaded whole and sorted by the engine (equal titles: by file name order kept).
  tasks_.clear();
  SortBy(kBrowseSortTitle);
  ASSERT_EQ(tasks_, (std::vector<std::string>{LibraryBrowser::kSortTaskName}));
  RunPool();
  EXPECT_EQ(browser_.Browse().rows.front(), paths.back());
  // The order is remembered for the category's next opening.
  ASSERT_NE(browser_.RememberedCategoryOrder(), nullptr);
  EXPECT_EQ(browser_.RememberedCategoryOrder()->front(), paths.back());
}

TEST_F(BrowserSortTest, ASmallCategorySortsInTheLibraryAtOnce) {
  UseLibrary();
  const PathList paths = ShowArtistCategory(100);
  SortBy(kBrowseSortAlbum);
  EXPECT_TRUE(tasks_.empty());
  ASSERT_EQ(browser_.Browse().rows.size(), 100u);
  EXPECT_EQ(browser_.Browse().rows.front(), paths.back());
  EXPECT_EQ(browser_.Browse().rows.back(), paths.front());
}

TEST_F(BrowserSortTest, TheMenuOffersTheKeysOnlyForTwoRowsOrMore) {
  browser_.SetBrowseList(Paths({"a"}));
  zwin::Menu none;
  EXPECT_FALSE(browser_.AppendBrowseSortMenuItems(none));
  EXPECT_TRUE(none.items.empty());
  browser_.SetBrowseList(Paths({"a", "b"}));
  browser_.RestoreTrackSort(kBrowseSortDuration, true);
  zwin::Menu menu;
  ASSERT_TRUE(browser_.AppendBrowseSortMenuItems(menu));
  ASSERT_EQ(menu.items.size(), 10u);
  const zwin::MenuItem* duration = menu.Find(40073);
  ASSERT_NE(duration, nullptr);
  EXPECT_EQ(duration->text, Localize("menu.sort_duration_asc"));
  EXPECT_TRUE(duration->checked);
  EXPECT_FALSE(menu.Find(40070)->checked);
  EXPECT_TRUE(menu.Find(40077)->checked);
  EXPECT_TRUE(menu.items[8].separator);
}

}  // namespace
}  // namespace browsertest
