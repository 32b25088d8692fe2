// The cover keys and subjects of the library pane rows.
#include <regex>
#include <utility>
#include <vector>

#include "browser/BrowserFixture.h"
#include "services/ListCoverKeys.h"

namespace {

using browsertest::AlbumTrack;
using browsertest::BrowserTest;

LibraryPaneRow Row(PlaylistSource kind, std::u16string key = {}, std::u16string archive = {}) {
  LibraryPaneRow r;
  r.kind = kind;
  r.categoryKey = std::move(key);
  r.zipArchive = std::move(archive);
  return r;
}

TEST_F(BrowserTest, RowCoverKeysFollowTheKindOfList) {
  lists_.cd.discId = "00112233aabbccdd";
  struct Case {
    LibraryPaneRow row;
    std::string key;
  };
  const Case cases[] = {
      {Row(PlaylistSource::Temporary), "temp"},
      {Row(PlaylistSource::Saved, u"p7"), "saved_p7"},
      {Row(PlaylistSource::Saved), ""},                // a saved playlist without id has none
      {Row(PlaylistSource::Category, u"\u0001"), ""},  // the placeholder row
      {Row(PlaylistSource::Cd), "cd_00112233aabbccdd"},
      {Row(PlaylistSource::Zip), ""},  // no archive at all
      {Row(PlaylistSource::Url), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(browser_.LibraryRowCoverKey(c.row), c.key);

  // One category key in two views: two keys, each "cat_" + the view + 16 hex digits.
  const LibraryPaneRow category = Row(PlaylistSource::Category, u"Kit Lane");
  browser_.SetLibraryViewMode(kViewArtists);
  const std::string artists = browser_.LibraryRowCoverKey(category);
  browser_.SetLibraryViewMode(kViewAlbums);
  const std::string albums = browser_.LibraryRowCoverKey(category);
  EXPECT_TRUE(std::regex_match(artists, std::regex("cat_1_[0-9a-f]{16}"))) << artists;
  EXPECT_TRUE(std::regex_match(albums, std::regex("cat_4_[0-9a-f]{16}"))) << albums;
  EXPECT_EQ(artists.substr(6), albums.substr(6));

  // A ZIP key ignores the case of ASCII letters; the high byte of each unit counts as it is.
  const std::string zip = browser_.LibraryRowCoverKey(Row(PlaylistSource::Zip, {}, u"/M/Ä.zip"));
  EXPECT_EQ(zip, browser_.LibraryRowCoverKey(Row(PlaylistSource::Zip, {}, u"/m/Ä.ZIP")));
  EXPECT_NE(zip, browser_.LibraryRowCoverKey(Row(PlaylistSource::Zip, {}, u"/m/\u0100.zip")));
  EXPECT_TRUE(std::regex_match(zip, std::regex("zip_[0-9a-f]{16}"))) << zip;
}

TEST_F(BrowserTest, RowsTakeTheirCoverSubjectFromTheViewAndTheirFirstTrack) {
  UseLibrary();
  // The placeholder row of an empty view has no key.
  browser_.SetLibraryViewMode(kViewArtists);
  ASSERT_EQ(browser_.Rows().size(), 1u);
  EXPECT_TRUE(browser_.IsPlaceholderLibraryRow(0));
  EXPECT_TRUE(browser_.Rows()[0].coverKey.empty());

  Store({AlbumTrack(u"/m/a/1.flac", u"Kit Lane + Bo Ray", u"Blue")});
  browser_.SetLibraryViewMode(kViewAlbums);
  ASSERT_EQ(browser_.Rows().size(), 1u);
  const LibraryPaneRow& album = browser_.Rows()[0];
  EXPECT_EQ(album.coverKind, static_cast<int32_t>(ListCoverKind::Album));
  EXPECT_EQ(album.album, u"Blue");
  EXPECT_TRUE(album.artist.empty());  // the builder leaves the track's names to the prefetch
  EXPECT_FALSE(album.coverKey.empty());
  browser_.UpdateLibraryRowCover(*browser_.MutableRow(0), true);
  EXPECT_EQ(album.artist, u"Kit Lane");  // the first artist of the credit
  EXPECT_EQ(album.album, u"Blue");

  browser_.SetLibraryViewMode(kViewFolders);
  ASSERT_FALSE(browser_.Rows().empty());
  EXPECT_EQ(browser_.Rows()[0].coverKind, static_cast<int32_t>(ListCoverKind::Folder));
}

TEST_F(BrowserTest, ARowWithNewNamesKeepsItsOldPictureOrItsFoldersUntilItsOwnComes) {
  UseLibrary();
  Store({AlbumTrack(u"/m/a/1.flac", u"Kit Lane", u"Blue")});
  std::vector<std::pair<std::string, std::string>> aliases;
  LibraryBrowser::CoverHooks hooks;
  hooks.alias = [&aliases](const std::string& from, const std::string& to) {
    aliases.emplace_back(from, to);
  };
  browser_.SetCoverHooks(hooks);
  ListCoverQuery folderQuery;
  folderQuery.kind = static_cast<int32_t>(ListCoverKind::Folder);
  folderQuery.samplePath = u"/m/a/1.flac";
  const std::string folder = ListCoverSubjectKey(folderQuery);
  const auto subject = [](const LibraryPaneRow& row) {
    ListCoverQuery q;
    q.kind = row.coverKind;
    q.artist = row.artist;
    q.album = row.album;
    q.samplePath = row.samplePath;
    return ListCoverSubjectKey(q);
  };

  struct Case {
    int32_t view;
    bool fromOld;     // the old subject is aliased to the new one
    bool fromFolder;  // the first track's folder picture is aliased to the new one
  };
  // The folders view's subject is the folder itself: nothing to copy from it.
  const Case cases[] = {
      {kViewAlbums, true, true}, {kViewArtists, false, true}, {kViewFolders, false, false}};
  for (const Case& c : cases) {
    browser_.SetLibraryViewMode(c.view);
    ASSERT_FALSE(browser_.Rows().empty());
    LibraryPaneRow& row = *browser_.MutableRow(0);
    const std::string before = subject(row);
    aliases.clear();
    browser_.UpdateLibraryRowCover(row, false);  // names from the row alone: no new subject
    EXPECT_TRUE(aliases.empty()) << c.view;
    browser_.UpdateLibraryRowCover(row, true);
    const std::string after = subject(row);
    std::vector<std::pair<std::string, std::string>> want;
    if (c.fromOld) want.emplace_back(before, after);
    if (c.fromFolder) want.emplace_back(folder, after);
    EXPECT_EQ(aliases, want) << c.view;
  }
}

}  // namespace
