/*
 * Turns one library summary, a category value or a saved playlist, into the row that the list
 * panes paint and scan. Both builders fill a fresh row and share no state, so they can run in any
 * order. Fields that neither sets, such as coverKey and detail, keep the defaults of
 * LibraryPaneRow.
 */
#include <algorithm>

#include "foundation/Romanization.h"
#include "library/LibraryBrowse.h"
#include "library/PlaylistStore.h"
#include "windows/LibraryPaneSource.h"
#include "windows/LibraryViewMode.h"
#include "windows/ListCoverSource.h"
#include "windows/ListPaneMetrics.h"

namespace {

constexpr char16_t kCompositeKeyMark = u'\u0001';

// Each byte becomes one code unit, which is right for ASCII only; a multi-byte UTF-8 character
// would come out as several wrong units.
std::u16string WidenAscii(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace

LibraryPaneRow CategoryPaneRow(int32_t viewMode, const CategorySummary& summary) {
  LibraryPaneRow row;
  row.kind = PlaylistSource::Category;
  row.categoryKey = summary.key;
  row.displayName = summary.displayName;
  // The clamp must come before the unsigned cast: a count of -1 would otherwise become
  // 18446744073709551615.
  row.trackCount = static_cast<uint64_t>(std::max<int64_t>(0, summary.trackCount));
  row.countText = FormatCountText(row.trackCount);
  if (summary.key.find(kCompositeKeyMark) == std::u16string::npos) {
    row.indexLetter = IndexLetterOf(summary.displayName);
  }
  row.samplePath = summary.samplePath;
  if (!summary.samplePath.empty()) row.samplePaths.push_back(summary.samplePath);
  switch (viewMode) {
    case kViewArtists:
      row.coverKind = PaneCoverQuery::kArtist;
      row.artist = summary.displayName;
      break;
    case kViewAlbums:
      row.coverKind = PaneCoverQuery::kAlbum;
      row.album = summary.displayName;
      break;
    case kViewFolders:
      row.coverKind = PaneCoverQuery::kFolder;
      break;
    // Genres, years and the other views have neither an artist nor an album name to offer, so
    // their covers must come from the sample path.
    default:
      row.coverKind = PaneCoverQuery::kAuto;
      break;
  }
  return row;
}

LibraryPaneRow PlaylistPaneRow(const PlaylistSummary& summary) {
  LibraryPaneRow row;
  row.kind = PlaylistSource::Saved;
  row.categoryKey = WidenAscii(summary.id);  // ids are ASCII (PlaylistStore::IsValidId)
  row.displayName = summary.name;
  row.trackCount = summary.trackCount;
  row.countText = FormatCountText(summary.trackCount);
  row.indexLetter = IndexLetterOf(summary.name);
  row.samplePath = summary.coverHint;
  if (!summary.coverHint.empty()) row.samplePaths.push_back(summary.coverHint);
  return row;
}
