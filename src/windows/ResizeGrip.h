#pragma once
// Resizing a frameless skin window from a 6-pixel band around its visible frame: which grip the
// pointer is on, the cursor for it, and the resize step (minimum size, snapping to target widths
// and edges, attached edges held in place, the work area as the limit). UI thread.

#include <cstdint>
#include <vector>

#include "platform/window/WindowSystem.h"
#include "windows/DockEdgeAttachment.h"

// The grip under the pointer.
enum ResizeDirection : int {
  kResizeNone = 0,
  kResizeLeft = 1,
  kResizeRight = 2,
  kResizeTop = 3,
  kResizeBottom = 4,
  kResizeTopLeft = 5,
  kResizeTopRight = 6,
  kResizeBottomLeft = 7,
  kResizeBottomRight = 8,
};

// The width of the grip band on each side of the frame edge.
inline constexpr int32_t kResizeGripPx = 6;
// Snap distances the windows pass: the main and lyrics windows, and the playlist window.
inline constexpr int32_t kResizeSnapMainPx = 18;
inline constexpr int32_t kResizeSnapLyricsPx = 18;
inline constexpr int32_t kResizeSnapPlaylistPx = 72;

bool ResizeMovesLeft(int direction);
bool ResizeMovesRight(int direction);
bool ResizeMovesTop(int direction);
bool ResizeMovesBottom(int direction);

// The grip at client point (x, y) of a width × height window with the given frame insets.
int HitResizeGrip(int32_t x, int32_t y, int32_t width, int32_t height, int32_t insetLeft,
                  int32_t insetTop, int32_t insetRight, int32_t insetBottom);

zwin::CursorShape ResizeGripCursor(int direction);

struct ResizeGripRequest {
  int direction = kResizeNone;
  zwin::Point pressScreen;        // the press point
  zwin::ScreenRect pressRect;     // the window rectangle at the press
  zwin::Point pointerScreen;      // the pointer now
  int32_t minWidth = 1;
  int32_t minHeight = 1;
  std::vector<int32_t> widths;    // target widths
  std::vector<int32_t> lefts;     // target left edges
  std::vector<int32_t> rights;    // target right edges
  int32_t snapDistance = -1;      // negative: no snapping
  DockEdgeAttachment attachment;
};

// The rectangle a resize gives; workArea limits it when given (the nearest monitor's).
zwin::ScreenRect ComputeGripResize(const ResizeGripRequest& request,
                                   const zwin::ScreenRect* workArea);

// The resize step: pointerClient is in the window's client pixels. The result is set on the
// window and returned; false for a dead window.
bool ResizeWindowByGrip(zwin::WindowSystem& system, zwin::WindowHandle window,
                        ResizeGripRequest request, zwin::Point pointerClient,
                        zwin::ScreenRect* result = nullptr);
