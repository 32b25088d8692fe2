#pragma once
// Keeping skin windows on the monitors: a window that lies on no monitor is brought back into the
// nearest monitor's work area, and a dragged position keeps 48 pixels of the window inside the
// work area. Without monitor information nothing moves. UI thread.

#include <cstdint>
#include <vector>

#include "platform/window/WindowSystem.h"

// Pixels of a window that stay inside the work area when it is dragged.
inline constexpr int32_t kWorkAreaKeepPx = 48;
// How far inside the work area a window brought back is placed.
inline constexpr int32_t kMonitorReturnPx = 40;

// A stored window rectangle larger than this on either axis is not believed.
inline constexpr int32_t kMaxStoredExtentPx = 16384;

// Whether a stored window rectangle can be used as it is: a positive size no larger than
// kMaxStoredExtentPx, on some monitor (any place when no monitor is known).
bool StoredRectUsable(const zwin::ScreenRect& rect, const std::vector<zwin::MonitorInfo>& monitors);

// The index of the monitor nearest to a rectangle (largest overlap, else shortest distance; the
// first on a tie); -1 when there are none.
int NearestMonitorIndex(const std::vector<zwin::MonitorInfo>& monitors, const zwin::ScreenRect& r);

// Whether a point (a window's top-left corner) lies on a monitor (true when none is known).
bool PointOnAMonitor(const std::vector<zwin::MonitorInfo>& monitors, zwin::Point p);

// Where a width × height window whose corner lies on no monitor goes: as near to the corner as
// fits in the work area of the nearest monitor. A corner on a monitor stays.
zwin::Point CornerOnAMonitor(const std::vector<zwin::MonitorInfo>& monitors, zwin::Point corner,
                             int32_t width, int32_t height);

// Moves (without resizing) a window with a non-empty rectangle that lies on no monitor into the
// work area of the nearest one. True when it moved.
bool KeepWindowOnMonitor(zwin::WindowSystem& system, zwin::WindowHandle window);

// Limits a position so that at least 48 pixels of a width × height window stay in the work area
// of the monitor nearest to it.
void KeepOnWorkArea(const zwin::WindowSystem& system, int32_t* x, int32_t* y, int32_t width,
                    int32_t height);
