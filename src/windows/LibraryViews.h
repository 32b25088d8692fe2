#pragma once
// The library views as the skins offer them: one table of view mode, key and label key in
// display order, the tabs the arrow keys cycle, the entries of an icon-list visual, and the
// geometry of icon-grid cells and icon-list rows. The keys are those of the view icons
// (skin/LibraryViewKeys.h). UI thread.

#include <cstdint>
#include <string_view>
#include <vector>

#include "image/RenderRect.h"

struct SkinRoleVisual;

struct LibraryViewEntry {
  int32_t viewMode = 0;  // LibraryViewMode
  std::string_view key;
  std::string_view labelKey;
  bool nowPlaying = false;  // choosing it locates the playing list instead of switching views
};

// The 13 views in display order.
const std::vector<LibraryViewEntry>& LibraryViewTable();
// The now-playing entry followed by the 13 views; rebuilt into one process-wide list on each
// call, so use it before the next call.
const std::vector<LibraryViewEntry>& LibraryViewTabs();
// The icon list's entries: the tabs in their order (now playing, playlists, the 12 category and
// smart views), so every view is reached by a click.
const std::vector<LibraryViewEntry>& LibraryViewListEntries();

// Cell index of an icon-grid visual laid out in area; false for an index outside the table or a
// cell too small to hit.
bool LibraryViewGridCellRect(const SkinRoleVisual& grid, int32_t index, const RenderRect& area,
                             RenderRect* out);
// Row height of an icon-list visual's entries, and the gap between them (each at least 1).
int32_t IconListRowHeight(const SkinRoleVisual& visual);
int32_t IconListGap(const SkinRoleVisual& visual);
