/*
 * Builds a pane's rows afresh on each call, from playlist summaries or from the library's
 * summaries for the view's dimension.
 */
#include "windows/MediaLibraryPaneSource.h"

#include "library/MediaLibrary.h"
#include "library/PlaylistStore.h"
#include "windows/LibraryViewMode.h"

MediaLibraryPaneSource::MediaLibraryPaneSource(MediaLibrary* library,
                                               const PlaylistStore* playlists,
                                               std::u16string unknownLabel)
    : library_(library), playlists_(playlists), unknownLabel_(std::move(unknownLabel)) {}

bool MediaLibraryPaneSource::Rows(int32_t viewMode, std::vector<LibraryPaneRow>* out) {
  if (!out) return false;
  // Rows gather in a local list, so a failed call leaves the caller's list as it was.
  std::vector<LibraryPaneRow> rows;
  if (viewMode == kViewPlaylists) {
    if (!playlists_) return false;
    for (const PlaylistSummary& s : playlists_->Summaries()) rows.push_back(PlaylistPaneRow(s));
  } else {
    const int32_t dimension = LibraryDimensionOfView(viewMode);
    if (dimension < 0 || !library_) return false;
    for (const CategorySummary& s : library_->ArtistSummaries(dimension, unknownLabel_)) {
      rows.push_back(CategoryPaneRow(viewMode, s));
    }
  }
  *out = std::move(rows);
  // An empty result still counts as success; false means a missing source, output or dimension.
  return true;
}
