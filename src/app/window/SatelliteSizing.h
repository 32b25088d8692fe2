#pragma once
// The sizes the application gives its satellites from the skin: a satellite that follows the
// main window's size ("--follow-main"), and the narrowest the library pane may become. Pure
// functions over the skin's visuals, in design pixels (before monitor scaling).

#include <cstdint>

struct SkinRoleVisual;
class SkinPackage;

struct SatelliteSize {
  int32_t width = 1;
  int32_t height = 1;
};

// The follower's size for a main window of width × height whose design size is designWidth ×
// designHeight: the width scales; the height equals the main window's ("height") or scales too;
// the visual's min-width and min-height, then the window's own minimum, are the floor.
SatelliteSize FollowMainSize(const SkinRoleVisual& visual, int32_t width, int32_t height,
                             int32_t designWidth, int32_t designHeight, int32_t windowMinWidth,
                             int32_t windowMinHeight);

// The library pane's narrowest width: its "--split-h-min", else its min-width, else half its
// width, widened to hold the new and delete buttons; 1 without a "playlist.library".
int32_t LibraryPaneMinDesignWidth(const SkinPackage* package);
