#pragma once
// Where the library panes get their rows: the saved playlists, or the values of a category view.
// The application builds its pane rows through it; MediaLibraryPaneSource is the real one over
// the media library's browse queries and the playlist store, tests give a fake with scripted
// rows. UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "windows/LibraryPaneRow.h"

struct CategorySummary;
struct PlaylistSummary;

class LibraryPaneSource {
 public:
  virtual ~LibraryPaneSource() = default;
  // The rows of a view mode (LibraryViewMode): saved playlists for the playlists view, the
  // dimension's values for a category view. False when the source failed; out is then left
  // as it was, so the pane keeps what it showed.
  virtual bool Rows(int32_t viewMode, std::vector<LibraryPaneRow>* out) = 0;
};

// A category value as a pane row of the view's dimension.
LibraryPaneRow CategoryPaneRow(int32_t viewMode, const CategorySummary& summary);
// A saved playlist as a pane row.
LibraryPaneRow PlaylistPaneRow(const PlaylistSummary& summary);
