/*
 * Maps the values the browsing code passes around onto each other: view modes to library
 * dimensions, label keys and smart list keys, list kinds to source keys, and a remembered place to
 * a start index. The functions keep no state and answer unmatched input with a default, such as
 * the artists view's label, an empty string or index 0.
 */
#include "browser/BrowseVocabulary.h"

#include <algorithm>

#include "browser/ListSnapshots.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "media/LocationText.h"

namespace {

struct UnknownLabel {
  int32_t mode;
  const char* key;
};
// Only the modes with a label of their own; the rest, the artists view and its alias included, get
// kUnknownArtistKey.
constexpr UnknownLabel kUnknownLabels[] = {
    {kViewGenres, "library.unknown_genre"},       {kViewDecades, "library.unknown_decade"},
    {kViewAlbums, "library.unknown_album"},       {kViewYears, "library.unknown_year"},
    {kViewFolders, "library.unknown_folder"},     {kViewRatings, "library.unknown_rating"},
    {kViewFileTypes, "library.unknown_filetype"}, {kViewBitrates, "library.unknown_bitrate"},
};
constexpr char kUnknownArtistKey[] = "library.unknown_artist";

}  // namespace

int32_t NormalizeViewMode(int32_t mode) { return mode == kViewArtistsAlias ? kViewArtists : mode; }

bool IsSmartView(int32_t mode) {
  return mode == kViewMostPlayed || mode == kViewRecentlyPlayed || mode == kViewFavorites;
}

bool IsRegularCategoryView(int32_t mode) { return mode != kViewPlaylists && !IsSmartView(mode); }

int32_t LibraryDimensionForView(int32_t mode) {
  // The lower bound turns a result below kDimArtist, as for a mode without a dimension, into the
  // artist dimension.
  return std::max<int32_t>(kDimArtist, LibraryDimensionOfView(NormalizeViewMode(mode)));
}

const char* UnknownCategoryLabelKey(int32_t mode) {
  for (const UnknownLabel& l : kUnknownLabels) {
    if (l.mode == mode) return l.key;
  }
  return kUnknownArtistKey;
}

std::u16string SmartListKeyOfView(int32_t mode) {
  switch (mode) {
    case kViewMostPlayed:
      return kSmartMostPlayedKey;
    case kViewRecentlyPlayed:
      return kSmartRecentKey;
    case kViewFavorites:
      return kSmartFavoritesKey;
    default:
      return {};
  }
}

int32_t ClampViewModeForScope(int32_t scope, int32_t mode) {
  // Normalised first, so the alias never reaches a pane as its current mode.
  mode = NormalizeViewMode(mode);
  if (scope == kScopePlaylistsOnly) return kViewPlaylists;
  if (scope == kScopeCategoriesOnly && mode == kViewPlaylists) return kViewArtists;
  return mode;
}

std::string RowPlaylistId(const LibraryPaneRow& row) {
  // In rows of other kinds categoryKey is not a playlist id, so they yield an empty one.
  if (row.kind != PlaylistSource::Saved) return {};
  return WideToUtf8(row.categoryKey);
}

std::string MakeListSourceKey(PlaylistSource kind, const std::string& savedId,
                              const std::u16string& keyOrArchive) {
  // The prefixes keep the kinds apart: a saved list whose id is "cd" becomes "saved:cd" and cannot
  // collide with the CD list.
  switch (kind) {
    case PlaylistSource::Temporary:
      return "temp";
    case PlaylistSource::Category:
      return "cat:" + PathToBytes(keyOrArchive);
    case PlaylistSource::Cd:
      return "cd";
    case PlaylistSource::Zip:
      return "zip:" + PathToBytes(keyOrArchive);
    case PlaylistSource::Url:
      return "url";
    default:
      return "saved:" + savedId;
  }
}

int32_t PlayStartIndex(const std::u16string& rememberedPath, int32_t rememberedRow,
                       PathsView items) {
  if (items.empty()) return 0;
  if (!rememberedPath.empty()) {
    std::u16string item;
    for (size_t i = 0; i < items.size(); ++i) {
      items.CopyInto(i, item);
      if (SamePath(item, rememberedPath)) return static_cast<int32_t>(i);
    }
    // A remembered path that is gone starts the list at the top; rememberedRow is not consulted.
    return 0;
  }
  // The sign is tested before the cast, because -1 as size_t would be a huge number. In a list of
  // 5, row 3 stays 3 and row 7 becomes 0.
  return rememberedRow >= 0 && static_cast<size_t>(rememberedRow) < items.size() ? rememberedRow
                                                                                 : 0;
}

std::u16string FirstNonEmptyPath(PathsView paths) {
  for (const std::u16string& p : paths) {
    if (!p.empty()) return p;
  }
  return {};
}
