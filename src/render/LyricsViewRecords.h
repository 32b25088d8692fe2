#pragma once
// Records the windows keep for their lyrics views and hand to the lyrics painter.

#include <cstdint>

#include "image/RenderRect.h"

// The scroll position of a lyrics view, animated by the windows; the painter reads only the
// scroll line and its presence.
struct LyricsScrollState {
  bool dragging = false;
  int32_t dragStartY = 0;
  double dragStartLine = 0;
  double scrollLine = 0;  // fractional line index placed at the focus line
  bool hasScrollLine = false;
  uint64_t snapshotIdentity = 0;  // address of the snapshot the scroll line belongs to
  int32_t targetLine = -1;  // line at the player position as last computed; -1 none
};

// The lyrics timing control: its text area and its two arrow buttons (left, then right).
struct LyricsNudgeLayout {
  RenderRect textArea;
  RenderRect first;
  RenderRect second;
  bool visible = false;
};
