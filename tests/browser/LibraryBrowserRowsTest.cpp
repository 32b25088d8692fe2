// The rows of the library pane: the playlists view's order, category views of the media library
// with their labels, the placeholder of an empty library, and a rebuild that keeps the selection.

#include <gtest/gtest.h>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"
#include "browser/LibraryRowOrder.h"
#include "foundation/Localization.h"
#include "media/ZipAudio.h"

namespace browsertest {
namespace {

std::vector<PlaylistSource> Kinds(const std::vector<LibraryPaneRow>& rows) {
  std::vector<PlaylistSource> out;
  for (const LibraryPaneRow& r : rows) out.push_back(r.kind);
  return out;
}

TEST_F(BrowserTest, ThePlaylistsViewListsTheSpecialListsBeforeTheSavedOnes) {
  SavePlaylist(u"Road", Paths({"r1", "r2"}));
  lists_.cd = {Paths({"c1"}), 0, PlayMode::Sequential, u"Disc", u'E', "", true};
  const std::u16string member = ZipAudio::MakeZipAudioUrl(u"/z/stored.zip", u"one.flac");
  lists_.zipPlaylists.push_back({u"/z/stored.zip", u"stored", {member}, 0, 0});
  lists_.urls.items = {u"http://127.0.0.1/a"};
  lists_.urls.present = true;
  // A ZIP list that plays without being stored gets its own row after the stored ones.
  ASSERT_TRUE(queue_.SetTemporaryList({ZipAudio::MakeZipAudioUrl(u"/z/new.zip", u"x.flac")}, 0,
                                      PlayMode::Sequential));
  queue_.SetSourceZip(u"new (" + std::u16string(Localize("name.zip_mark")) + u")");
  // The temporary list has no snapshot: its row is still first, empty.
  browser_.RebuildLibraryPaneRows(false);
  const std::vector<LibraryPaneRow>& rows = browser_.Rows();
  // (The rebuild recorded the playing ZIP list among the stored ones.)
  EXPECT_EQ(Kinds(rows), (std::vector<PlaylistSource>{PlaylistSource::Temporary, PlaylistSource::Cd,
                                                      PlaylistSource::Zip, PlaylistSource::Zip,
                                                      PlaylistSource::Url, PlaylistSource::Saved}));
  EXPECT_EQ(rows[0].trackCount, 0u);
  EXPECT_TRUE(rows[0].samplePath.empty());
  EXPECT_EQ(rows[1].displayName, u"Disc (" + std::u16string(Localize("name.cd_mark")) + u")");
  EXPECT_EQ(rows[3].zipArchive, u"/z/new.zip");
  EXPECT_EQ(rows[5].displayName, u"Road");
  EXPECT_EQ(rows[5].trackCount, 2u);
  EXPECT_EQ(browser_.LeadingRowCount(), 5);
  EXPECT_EQ(rows[5].indexLetter, u'R');
}

TEST_F(BrowserTest, EmptyCategoryValuesShowTheViewsLabelInTheInterfaceLanguage) {
  SetUiLanguage("en-US");
  UseLibrary();
  Store({AlbumTrack(u"/m/a/1.flac", u"Kit Lane", u""), AlbumTrack(u"/m/b/2.flac", u"", u"Blue")});
  struct Case {
    int32_t view;
    const char* key;
  };
  const Case cases[] = {{kViewAlbums, "library.unknown_album"},
                        {kViewGenres, "library.unknown_genre"},
                        {kViewArtists, "library.unknown_artist"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    browser_.SetLibraryViewMode(c.view);
    bool found = false;
    for (const LibraryPaneRow& r : browser_.Rows()) {
      if (r.categoryKey.empty()) {
        found = true;
        EXPECT_EQ(r.displayName, Localize(c.key));
        EXPECT_EQ(r.displayName.find(u"未知"), std::u16string::npos);
      }
    }
    EXPECT_TRUE(found);
  }
  SetUiLanguage("zh-CN");
}

TEST_F(BrowserTest, AnEmptyLibraryShowsOnePlaceholderOnlyWithoutFolders) {
  UseLibrary();
  browser_.SetLibraryViewMode(kViewArtists);
  ASSERT_EQ(browser_.Rows().size(), 1u);
  const LibraryPaneRow& placeholder = browser_.Rows()[0];
  EXPECT_TRUE(IsPlaceholderRow(placeholder));
  EXPECT_EQ(placeholder.displayName, Localize("library.empty_hint"));
  EXPECT_EQ(placeholder.detail, Localize("library.empty_hint_detail"));
  EXPECT_EQ(placeholder.indexLetter, 0);
  EXPECT_EQ(browser_.Browse().RowCount(), 0);
  // With a folder but no tracks: no row at all.
  ASSERT_TRUE(Lib().ReplaceFolders({LibraryFolder{(Base().Path() / "music").u16string()}}));
  browser_.RebuildLibraryPaneRows(false);
  EXPECT_TRUE(browser_.Rows().empty());
  // A smart list without tracks has no row either.
  TrackStats stats;
  stats.Load((dir_ / "stats.json").u16string());
  browser_.SetTrackStats(&stats);
  browser_.SetLibraryViewMode(kViewFavorites);
  EXPECT_TRUE(browser_.Rows().empty());
}

TEST_F(BrowserTest, ARebuildKeepsTheShownCategoryAndMovesTheScrollWithIt) {
  UseLibrary();
  // Twelve artists with one track each; the eleventh gets a second track later.
  std::vector<MediaLibrary::TrackRecord> records;
  const char* names[] = {"Adams", "Baker",  "Clark", "Davis", "Evans", "Foster",
                         "Green", "Hughes", "Irwin", "Jones", "Kite",  "Lewis"};
  for (const char* n : names) {
    records.push_back(libtest::Record(u"/m/" + Utf8ToWide(n) + u"/1.flac", u"T", Utf8ToWide(n)));
  }
  Store(records);
  browser_.SetCategorySortMode(kCategoryCountDescending);
  browser_.SetLibraryViewMode(kViewArtists);
  const int32_t kit = RowOf(PlaylistSource::Category, u"Kite");
  ASSERT_EQ(kit, 10);
  browser_.SelectLibraryRow(kit);
  browser_.Pane().topLibraryRow = 6;
  Store({libtest::Record(u"/m/Kite/2.flac", u"T", u"Kite")});
  browser_.RebuildLibraryPaneRows(true);
  EXPECT_EQ(browser_.SelectedRow(), 0);  // two tracks: first by count
  EXPECT_EQ(browser_.Rows()[0].displayName, u"Kite");
  EXPECT_EQ(browser_.Pane().topLibraryRow, 0);  // 6 + (0 - 10), kept at the top
  EXPECT_EQ(browser_.Browse().categoryKey, browser_.Rows()[0].categoryKey);
  EXPECT_EQ(browser_.Browse().virtualCount, 2u);
}

}  // namespace
}  // namespace browsertest
