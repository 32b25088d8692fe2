#pragma once
// What the dock group keeps about one satellite window (playlist, equalizer or lyrics): whether
// it is docked, its offset from the main window, and the state of a drag of it.

#include <cstdint>

#include "platform/window/WindowTypes.h"

struct DockSatelliteState {
  bool docked = false;
  // The satellite window's left and top minus the main window's, in outer window coordinates.
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  bool dragActive = false;
  bool dragMovesWithGroup = false;
  zwin::Point dragStartCursor;
  zwin::Point dragStartSatellite;
  zwin::Point dragStartMain;
  // The drag's working values, zeroed at its start.
  int32_t previousHorizontalChoice = 0;
  int32_t previousVerticalChoice = 0;
  int32_t lastSnappedAxis = 0;  // 0 none or both, 1 horizontal only, 2 vertical only
  bool dragMoved = false;
};
