/*
 * Reads, moves and centres windows through the window system, working in the coordinates it
 * reports. Both placing functions first take the current rectangle from TryGetWindowRect, so a
 * dead or empty window makes them return false before anything moves. They keep that width and
 * height and change only the corner.
 */
#include "app/session/SessionWindowPlaces.h"

#include "windows/DockMonitor.h"

namespace {

// Strict comparisons: rectangles that only share an edge, such as one ending at 1920 and one
// starting there, do not overlap.
bool Overlaps(const zwin::ScreenRect& a, const zwin::ScreenRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

bool TryGetWindowRect(const zwin::WindowSystem& system, zwin::WindowHandle window, bool* present,
                      zwin::ScreenRect* rect) {
  *present = false;
  *rect = {};
  zwin::ScreenRect r;
  // The place the program gave the window, not where a window manager shows it: one that keeps
  // windows on the screen would else make its own place the docking's at the next start.
  if (!system.IsWindow(window) || !system.GetPlacedRect(window, &r) || r.left >= r.right ||
      r.top >= r.bottom) {
    return false;
  }
  *present = true;
  *rect = r;
  return true;
}

bool MoveWindowOnScreen(zwin::WindowSystem& system, zwin::WindowHandle window, int32_t x,
                        int32_t y) {
  bool present = false;
  zwin::ScreenRect r;
  if (!TryGetWindowRect(system, window, &present, &r)) return false;
  const int32_t width = r.right - r.left;
  const int32_t height = r.bottom - r.top;
  zwin::ScreenRect moved{x, y, x + width, y + height};
  const std::vector<zwin::MonitorInfo>& monitors = system.Monitors();
  bool onMonitor = false;
  // Any overlap is enough to keep the position, even when most of the window lies outside the
  // monitors.
  for (const zwin::MonitorInfo& m : monitors) onMonitor = onMonitor || Overlaps(moved, m.rect);
  // With no monitors listed, the position is used as given.
  if (!onMonitor && !monitors.empty()) {
    const int nearest = NearestMonitorIndex(monitors, moved);
    if (nearest < 0) return false;
    const zwin::ScreenRect& work = monitors[nearest].work;
    moved = {work.left + kOffMonitorInsetPx, work.top + kOffMonitorInsetPx,
             work.left + kOffMonitorInsetPx + width, work.top + kOffMonitorInsetPx + height};
  }
  return system.SetRect(window, moved);
}

bool CenterWindowOnMonitor(zwin::WindowSystem& system, zwin::WindowHandle window) {
  bool present = false;
  zwin::ScreenRect r;
  if (!TryGetWindowRect(system, window, &present, &r)) return false;
  zwin::MonitorHandle monitor = system.MonitorOfWindow(window);
  // A window on no monitor is centred on the primary one.
  if (!monitor) monitor = system.PrimaryMonitor();
  zwin::ScreenRect work;
  if (!monitor || !system.MonitorWorkRect(monitor, &work)) return false;
  const int32_t width = r.right - r.left;
  const int32_t height = r.bottom - r.top;
  const int32_t halfX = (work.right - work.left - width) / 2;
  const int32_t halfY = (work.bottom - work.top - height) / 2;
  // A window larger than the work area would get a negative offset, so it starts at the area's
  // edge and its top left corner stays visible. In a work area 1920 wide, a width of 800 gives
  // offset 560, and 2000 gives -40, taken as 0.
  const int32_t x = work.left + (halfX >= 1 ? halfX : 0);
  const int32_t y = work.top + (halfY >= 1 ? halfY : 0);
  return system.SetRect(window, {x, y, x + width, y + height});
}

bool StoredRectGivesSize(const zwin::ScreenRect& rect) {
  // Both sides must exceed the limit: 81 by 81 gives a size, 80 by 600 does not. The 64-bit
  // difference cannot overflow on extreme stored edges.
  return int64_t{rect.right} - rect.left > kMinStoredWindowExtent &&
         int64_t{rect.bottom} - rect.top > kMinStoredWindowExtent;
}
