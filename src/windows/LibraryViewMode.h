#pragma once
// The view modes of the library pane: what its rows list. Numbers are stored in sessions and
// settings; 10 and 12 have no view entry.

#include <cstdint>

#include "library/LibraryDimensions.h"

enum LibraryViewMode : int32_t {
  kViewPlaylists = 0,
  kViewArtists = 1,
  kViewGenres = 2,
  kViewDecades = 3,
  kViewAlbums = 4,
  kViewYears = 5,
  kViewFolders = 6,
  kViewRatings = 7,
  kViewMostPlayed = 8,
  kViewRecentlyPlayed = 9,
  kViewFavorites = 11,
  kViewFileTypes = 13,
  kViewBitrates = 14,
};

// The browse dimension a category view lists, -1 for the views that are not a dimension's values
// (playlists, play statistics, favourites).
int32_t LibraryDimensionOfView(int32_t viewMode);
