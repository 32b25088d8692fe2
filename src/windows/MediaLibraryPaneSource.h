#pragma once
// The library panes' rows from the media library's browse queries (a category view's values) and
// the playlist store (the playlists view). The views without a dimension (play statistics,
// favourites) list nothing here: their rows come from the application. UI thread.

#include <string>

#include "windows/LibraryPaneSource.h"

class MediaLibrary;
class PlaylistStore;

class MediaLibraryPaneSource final : public LibraryPaneSource {
 public:
  // Either may be null; unknownLabel names the empty category value.
  MediaLibraryPaneSource(MediaLibrary* library, const PlaylistStore* playlists,
                         std::u16string unknownLabel);
  bool Rows(int32_t viewMode, std::vector<LibraryPaneRow>* out) override;

 private:
  MediaLibrary* library_;
  const PlaylistStore* playlists_;
  std::u16string unknownLabel_;
};
