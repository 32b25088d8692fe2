// View modes: switching the first pane, the scope of each pane's visual at a skin switch, the
// second pane's own view and rows, and which pane holds the keyboard focus.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace browsertest
