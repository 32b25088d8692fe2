// The rules the browsing code shares: view modes and scopes, list keys and the start entry of a
// list played from a remembered row or path.

#include "browser/BrowseVocabulary.h"

#include <gtest/gtest.h>

#include "browser/LibraryRowOrder.h"
#include "windows/ListPaneMetrics.h"

namespace {

// With both kinds in scope, modes 0 and 4 stay and 12 falls back to 1. A pane of playlists only
// gets 0 whatever was asked for. A pane of categories only cannot keep 0 and gets 1, while 6
// stays.
TEST(BrowseVocabulary, TheScopeOfAPaneDecidesItsViewMode) {
  struct Case {
    int32_t scope, mode, want;
  };
  const Case cases[] = {
      {kScopeBoth, 0, 0},           {kScopeBoth, 4, 4},
      {kScopeBoth, 12, 1},          {kScopePlaylistsOnly, 4, 0},
      {kScopePlaylistsOnly, 12, 0}, {kScopeCategoriesOnly, 0, 1},
      {kScopeCategoriesOnly, 6, 6}, {kScopeCategoriesOnly, 12, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClampViewModeForScope(c.scope, c.mode), c.want) << c.scope << " " << c.mode;
  }
}

// Each kind uses just the argument that identifies it: the id for a saved list, the key for a
// category or zip, neither for the others. An empty category key still yields "cat:", and the
// unlisted kind 9 takes the saved form.
TEST(BrowseVocabulary, ListKeysNameTheListKind) {
  struct Case {
    PlaylistSource kind;
    std::string id;
    std::u16string key;
    std::string want;
  };
  const Case cases[] = {
      {PlaylistSource::Temporary, "x", u"y", "temp"},
      {PlaylistSource::Saved, "pl_1", u"y", "saved:pl_1"},
      {PlaylistSource::Category, "", u"", "cat:"},
      {PlaylistSource::Category, "", u"kit lane", "cat:kit lane"},
      {PlaylistSource::Cd, "x", u"y", "cd"},
      {PlaylistSource::Zip, "", u"/a/b.zip", "zip:/a/b.zip"},
      {PlaylistSource::Url, "x", u"y", "url"},
      {static_cast<PlaylistSource>(9), "id", u"", "saved:id"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeListSourceKey(c.kind, c.id, c.key), c.want);
}

// A path that is given outranks the row, even when it is not found: "/m/x.flac" with row 2 gives
// 0, not 2. The row counts when the path is empty, and a row outside the list, such as 3 or -1,
// gives 0.
TEST(BrowseVocabulary, TheStartEntryFollowsThePathThenTheRow) {
  const std::vector<std::u16string> items = {u"/m/a.flac", u"/m/B.flac", u"/m/c.flac"};
  struct Case {
    std::u16string path;
    int32_t row;
    int32_t want;
  };
  const Case cases[] = {
      {u"/m/B.flac", 0, 1},  // the path
      {u"/m/b.flac", 2, 0},  // another file on Linux: the first entry
      {u"/m/x.flac", 2, 0},  // a path that is not there: the first entry
      {u"", 2, 2},          {u"", 3, 0}, {u"", -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayStartIndex(c.path, c.row, items), c.want);
  // An empty list gives 0 as well, which is no valid index there, so a caller must check for
  // entries first.
  EXPECT_EQ(PlayStartIndex(u"/m/a.flac", 1, std::vector<std::u16string>()), 0);
}

// Equal counts stay in rising name order in both count directions, so ascending is not the
// descending list reversed. The input has delta before charlie, so a stable sort by count alone
// would fail.
TEST(BrowseVocabulary, EqualCountsSortByName) {
  const auto row = [](std::u16string name, uint64_t count) {
    LibraryPaneRow r;
    r.kind = PlaylistSource::Category;
    r.displayName = name;
    r.categoryKey = name;
    r.trackCount = count;
    return r;
  };
  std::vector<LibraryPaneRow> rows = {row(u"delta", 2), row(u"Alpha", 5), row(u"charlie", 2),
                                      row(u"bravo", 5)};
  // The rows are captured by reference, so each call reads the order left by the latest sort.
  const auto names = [&] {
    std::vector<std::u16string> out;
    for (const LibraryPaneRow& r : rows) out.push_back(r.displayName);
    return out;
  };
  SortLibraryRows(rows, kCategoryCountDescending);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Alpha", u"bravo", u"charlie", u"delta"}));
  SortLibraryRows(rows, kCategoryCountAscending);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"charlie", u"delta", u"Alpha", u"bravo"}));
  SortLibraryRows(rows, kCategoryNameDescending);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"delta", u"charlie", u"bravo", u"Alpha"}));
  // Names equal but for case: the keys decide, ignoring case.
  LibraryPaneRow a = row(u"Same", 1);
  // Comparing code points would put "Same" before "same" and never reach the keys. The keys b and
  // A are set against that order, so the two checks show that they decide.
  LibraryPaneRow b = row(u"same", 1);
  a.categoryKey = u"b";
  b.categoryKey = u"A";
  EXPECT_TRUE(LibraryPaneRowNameLess(b, a));
  EXPECT_FALSE(LibraryPaneRowNameLess(a, b));
}

}  // namespace
