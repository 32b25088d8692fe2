/*
 * Translates a view mode to the browse dimension it lists by searching a constant table from the
 * front; a mode with no entry, such as kViewFavorites (11), gives -1.
 */
#include "windows/LibraryViewMode.h"

namespace {

struct ViewDimension {
  int32_t viewMode;
  int32_t dimension;
};
constexpr ViewDimension kViewDimensions[] = {
    {kViewArtists, kDimArtist}, {kViewGenres, kDimGenre},       {kViewDecades, kDimDecade},
    {kViewAlbums, kDimAlbum},   {kViewYears, kDimYear},         {kViewFolders, kDimFolder},
    {kViewRatings, kDimRating}, {kViewFileTypes, kDimFileType}, {kViewBitrates, kDimBitrate},
};

}  // namespace

int32_t LibraryDimensionOfView(int32_t viewMode) {
  for (const ViewDimension& v : kViewDimensions) {
    if (v.viewMode == viewMode) return v.dimension;
  }
  return -1;
}
