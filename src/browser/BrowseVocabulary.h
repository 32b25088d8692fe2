#pragma once
// The small rules the browsing code shares: view modes (normalising, smart lists, their library
// dimension and unknown-value label), the library scope of a pane, the list source keys, the
// placeholder row, the start entry of a list that is played from a remembered row or path, and
// path comparisons. Pure; UI thread by use.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/PlayQueue.h"
#include "windows/LibraryPaneRow.h"
#include "windows/LibraryViewMode.h"

// The view mode 12 is an old alias of the artists view.
inline constexpr int32_t kViewArtistsAlias = 12;

// Library scope of a library visual ("--library-scope").
enum LibraryScope : int32_t {
  kScopeBoth = 0,
  kScopePlaylistsOnly = 1,
  kScopeCategoriesOnly = 2,
};

// Category key of the one row an empty library without folders shows.
inline constexpr char16_t kPlaceholderKey[] = u"\u0001";

// 12 read as 1; every other mode as it is.
int32_t NormalizeViewMode(int32_t mode);
// Most played, recently played and favourites: lists from the track statistics.
bool IsSmartView(int32_t mode);
// A view listing the values of a library dimension (every mode but 0 and the smart lists).
bool IsRegularCategoryView(int32_t mode);
// The LibraryDimension a view's category queries use (artists for any mode without one).
int32_t LibraryDimensionForView(int32_t mode);
// The localisation key of the label of an empty category value in a view.
const char* UnknownCategoryLabelKey(int32_t mode);
// "smart:most", "smart:recent" or "smart:favorites" for the smart views, else empty.
std::u16string SmartListKeyOfView(int32_t mode);
// The view mode a pane of this scope shows for the wanted mode.
int32_t ClampViewModeForScope(int32_t scope, int32_t mode);

inline bool IsPlaceholderRow(const LibraryPaneRow& row) {
  return row.kind == PlaylistSource::Category &&
         std::u16string_view(row.categoryKey) == std::u16string_view(kPlaceholderKey);
}
// The saved playlist id of a Saved row (the row keeps it widened in categoryKey).
std::string RowPlaylistId(const LibraryPaneRow& row);

// The key of a list for the per-list memories ("temp", "saved:<id>", "cat:<key>", "cd",
// "zip:<archive>", "url").
std::string MakeListSourceKey(PlaylistSource kind, const std::string& savedId,
                              const std::u16string& keyOrArchive);

// The start entry of a list played from a remembered path (the first entry SamePath takes for it;
// 0 when absent) or else a remembered row (0 when outside the list).
int32_t PlayStartIndex(const std::u16string& rememberedPath, int32_t rememberedRow,
                       PathsView items);

// The first non-empty path of a list, or empty.
std::u16string FirstNonEmptyPath(PathsView paths);
