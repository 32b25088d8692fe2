#include "windows/LibraryViewMode.h"

int32_t LibraryDimensionOfView(int32_t viewMode) {
  switch (viewMode) {
    case kViewArtists: return kDimArtist;
    case kViewGenres: return kDimGenre;
    case kViewDecades: return kDimDecade;
    case kViewAlbums: return kDimAlbum;
    case kViewYears: return kDimYear;
    case kViewFolders: return kDimFolder;
    case kViewRatings: return kDimRating;
    case kViewFileTypes: return kDimFileType;
    case kViewBitrates: return kDimBitrate;
    default: return -1;
  }
}
