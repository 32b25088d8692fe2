// Library pane rows from category values and saved playlists, and the panes' dispatch of the
// pointer over scripted rows.

#include <gtest/gtest.h>

#include "library/LibraryBrowse.h"
#include "library/PlaylistStore.h"
#include "skin/SkinRuntime.h"
#include "support/HandBuiltSkin.h"
#include "windows/LibraryPaneSource.h"
#include "windows/LibraryViewMode.h"
#include "windows/ListCoverSource.h"
#include "windows/ListPanes.h"

namespace {

// Rows copies the scripted list into the caller's vector, or with fail set returns false before
// touching it, so whatever the caller held from an earlier call survives.
class ScriptedSource final : public LibraryPaneSource {
 public:
  std::vector<LibraryPaneRow> rows;
  bool fail = false;
  bool Rows(int32_t, std::vector<LibraryPaneRow>* out) override {
    if (fail) return false;
    *out = rows;
    return true;
  }
};

TEST(LibraryPaneRows, CategoryAndPlaylistRowsCarryWhatPaintersNeed) {
  // The count of 1949 is shortened to one decimal of a thousand, "1.9k", and the index letter is
  // the capital of the leading "b".
  CategorySummary album{u"blue", u"blue train", u"/m/a.flac", 1949};
  const LibraryPaneRow a = CategoryPaneRow(kViewAlbums, album);
  EXPECT_EQ(a.kind, PlaylistSource::Category);
  EXPECT_EQ(a.countText, u"1.9k");
  EXPECT_EQ(a.indexLetter, u'B');
  EXPECT_EQ(a.coverKind, PaneCoverQuery::kAlbum);
  EXPECT_EQ(a.album, u"blue train");
  // A key holding U+0001 gives no index letter although both strings start with "x"; the count of
  // -3 becomes 0, and the empty path adds no sample.
  CategorySummary composite{u"x\u0001y", u"x", u"", -3};
  const LibraryPaneRow c = CategoryPaneRow(kViewArtists, composite);
  EXPECT_EQ(c.indexLetter, 0);
  EXPECT_EQ(c.trackCount, 0u);
  EXPECT_TRUE(c.samplePaths.empty());
  // A saved playlist's narrow id becomes the wide category key, and an empty name leaves the index
  // letter 0.
  PlaylistSummary saved;
  saved.id = "p1";
  saved.name = u"";
  saved.trackCount = 12;
  const LibraryPaneRow p = PlaylistPaneRow(saved);
  EXPECT_EQ(p.kind, PlaylistSource::Saved);
  EXPECT_EQ(p.categoryKey, u"p1");
  EXPECT_EQ(p.indexLetter, 0);
  EXPECT_EQ(LibraryDimensionOfView(kViewFileTypes), kDimFileType);
  EXPECT_EQ(LibraryDimensionOfView(kViewFavorites), -1);
}

TEST(LibraryPaneRows, PanesHitScriptedRowsWhateverTheirTitles) {
  ScriptedSource source;
  for (int i = 0; i < 1000; ++i) {
    LibraryPaneRow row;
    // Odd rows get a title of 102400 code units, even rows an empty one.
    row.displayName = i % 2 ? std::u16string(100 * 1024, u'x') : std::u16string();
    source.rows.push_back(row);
  }
  std::vector<LibraryPaneRow> rows;
  ASSERT_TRUE(source.Rows(kViewPlaylists, &rows));
  source.fail = true;
  EXPECT_FALSE(source.Rows(kViewPlaylists, &rows));
  EXPECT_EQ(rows.size(), 1000u);  // kept

  ztest::HandBuiltSkin skin;
  skin.Add("playlist.library", SkinVisualKind::List, 0, 0, 200, 300).rowHeight = 20;
  skin.Add("playlist.list", SkinVisualKind::List, 200, 0, 300, 300);
  skin.Add("playlist.queue", SkinVisualKind::List, 500, 0, 200, 300);
  SkinRuntime runtime;
  runtime.package = &skin.package;
  ListPanes panes;
  // The panes receive only the number of rows, so no title can affect a hit.
  const PaneRowCounts counts{50, static_cast<int32_t>(rows.size()), 0, 10};
  const RectMapFn design;
  // With 20-pixel rows from y 0 and nothing scrolled, y 65 falls in row 65 / 20 = 3.
  const PaneHitResult lib = panes.HitTest(10, 65, runtime, design, counts);
  EXPECT_EQ(lib.pane, PaneId::Main);
  EXPECT_TRUE(lib.library);
  EXPECT_EQ(lib.hit, ListPaneHit::Row);
  EXPECT_EQ(lib.row, 3);
  // The queue sets no rowHeight here; y 30 is in row 1 for any height above 15 and up to 30.
  const PaneHitResult queue = panes.HitTest(510, 30, runtime, design, counts);
  EXPECT_EQ(queue.pane, PaneId::Queue);
  EXPECT_EQ(queue.row, 1);
  // One wheel notch of -120 moves the library list down three rows, from 0 to 3.
  EXPECT_TRUE(panes.DispatchWheel(10, 65, -120, runtime, design, counts));
  EXPECT_EQ(panes.main.topLibraryRow, 3);
  // The lists end at x 700 and y 300, so this point hits none of them.
  EXPECT_FALSE(panes.DispatchWheel(900, 900, -120, runtime, design, counts));
  EXPECT_EQ(panes.main.topTrackRow, 3);
  // Track row 4 records cover key "k", which the ready call still matches after the paint marks
  // are cleared.
  panes.main.trackRowCoverKeys = {{4, {"k"}}};
  panes.main.ClearPaintMarks();
  EXPECT_TRUE(panes.OnListCoversReady({"k"}));
}

}  // namespace
