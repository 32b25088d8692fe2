/*
 * Holds the one table of library views and computes the cell and row sizes for showing them. The
 * icon-list entries are the now-playing entry followed by that table, and the tabs are copied from
 * those entries, so a view added to the table reaches all three. The grid takes its cell count
 * from the table itself, so a cell index does not count the now-playing entry.
 */
#include "windows/LibraryViews.h"

#include <algorithm>

#include "skin/LibraryViewKeys.h"
#include "skin/SkinRoleVisual.h"
#include "skin/UiScale.h"
#include "windows/LibraryViewMode.h"

namespace {

constexpr int32_t kDefaultColumns = 4;
constexpr int32_t kMinCellSide = 8;  // cells of 7 pixels or less cannot be hit
constexpr int32_t kMinIconRow = 18;
constexpr int32_t kDefaultIconFont = 12;
constexpr int32_t kIconRowPad = 10;

const LibraryViewEntry kNowPlayingEntry{kViewPlaylists, libview::kNowPlaying,
                                        "library.view.now_playing", true};

// The floor of 1 also applies to a length of 0, so a skin that gives no gap still gets one pixel
// between cells or rows.
int32_t ScaledAtLeast1(int32_t length) { return std::max(1, ScaleForWindow(length, 0)); }

}  // namespace

const std::vector<LibraryViewEntry>& LibraryViewTable() {
  static const std::vector<LibraryViewEntry> table = {
      {kViewPlaylists, libview::kPlaylists, "library.view.playlists", false},
      {kViewArtists, libview::kArtists, "library.view.artists", false},
      {kViewAlbums, libview::kAlbums, "library.view.albums", false},
      {kViewGenres, libview::kGenres, "library.view.genres", false},
      {kViewYears, libview::kYears, "library.view.years", false},
      {kViewDecades, libview::kDecades, "library.view.decades", false},
      {kViewFolders, libview::kFolders, "library.view.folders", false},
      {kViewRatings, libview::kRatings, "library.view.ratings", false},
      {kViewFileTypes, libview::kFileTypes, "library.view.filetypes", false},
      {kViewBitrates, libview::kBitrates, "library.view.bitrates", false},
      {kViewMostPlayed, libview::kMostPlayed, "library.view.most_played", false},
      {kViewRecentlyPlayed, libview::kRecentlyPlayed, "library.view.recently_played", false},
      {kViewFavorites, libview::kFavorites, "library.view.favorites", false},
  };
  return table;
}

const std::vector<LibraryViewEntry>& LibraryViewTabs() {
  static std::vector<LibraryViewEntry> tabs;
  const std::vector<LibraryViewEntry>& entries = LibraryViewListEntries();
  // Refills the same static vector on each call, so iterators and element pointers taken from an
  // earlier call must not be kept.
  tabs.assign(entries.begin(), entries.end());
  return tabs;
}

// Every view is a click away: the now-playing entry, then the 13 views.
const std::vector<LibraryViewEntry>& LibraryViewListEntries() {
  static const std::vector<LibraryViewEntry> entries = [] {
    std::vector<LibraryViewEntry> all{kNowPlayingEntry};
    const std::vector<LibraryViewEntry>& table = LibraryViewTable();
    all.insert(all.end(), table.begin(), table.end());
    return all;
  }();
  return entries;
}

bool LibraryViewGridCellRect(const SkinRoleVisual& grid, int32_t index, const RenderRect& area,
                             RenderRect* out) {
  const auto count = static_cast<int32_t>(LibraryViewTable().size());
  if (index < 0 || index >= count) return false;
  const int32_t columns = grid.cols < 1 ? kDefaultColumns : grid.cols;
  const int32_t gap = ScaledAtLeast1(grid.gap < 1 ? 0 : grid.gap);
  if (area.Width() < kMinCellSide || area.Height() < kMinCellSide) return false;
  // Rounds up so that a partly filled last row counts: 13 views in 4 columns give (13 + 3) / 4 = 4
  // rows.
  const int32_t rows = (count + columns - 1) / columns;
  // Gaps lie between cells only, hence columns - 1 of them: 403 pixels with 4 columns and a gap of
  // 1 give (403 - 3) / 4 = 100 per cell. A remainder stays unused at the right. The 64-bit product
  // keeps a huge column count from overflowing; it then yields a cell too small and false.
  const int64_t cellW = (static_cast<int64_t>(area.Width()) - int64_t{columns - 1} * gap) / columns;
  const int64_t cellH = (static_cast<int64_t>(area.Height()) - int64_t{rows - 1} * gap) / rows;
  if (cellW < kMinCellSide || cellH < kMinCellSide) return false;
  // Cells fill row by row: with 4 columns, index 5 lands in column 1 of row 1.
  const int64_t left = area.left + (gap + cellW) * (index % columns);
  const int64_t top = area.top + (gap + cellH) * (index / columns);
  if (out) {
    *out = {static_cast<int32_t>(left), static_cast<int32_t>(top),
            static_cast<int32_t>(left + cellW), static_cast<int32_t>(top + cellH)};
  }
  return true;
}

int32_t IconListRowHeight(const SkinRoleVisual& visual) {
  // A height from the skin is held to the scaled minimum of 18. Without one the height follows the
  // font: 12 + 10 = 22 before scaling.
  if (visual.hasRowHeight && visual.rowHeight > 0) {
    return std::max(ScaledAtLeast1(visual.rowHeight), ScaledAtLeast1(kMinIconRow));
  }
  const int32_t font = visual.fontSize > 0 ? visual.fontSize : kDefaultIconFont;
  return ScaledAtLeast1(font) + ScaledAtLeast1(kIconRowPad);
}

int32_t IconListGap(const SkinRoleVisual& visual) {
  return ScaledAtLeast1(visual.gap < 1 ? 0 : visual.gap);
}
