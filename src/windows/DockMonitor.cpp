/*
 * Works out which monitor a rectangle or point belongs to and where a window has to go to stay
 * reachable. The overlap and distance helpers feed NearestMonitorIndex, on which the three placing
 * functions build. Whether something is on a monitor is judged by the full monitor rectangle,
 * while new positions are fitted to its work area. No state is kept, and only KeepWindowOnMonitor
 * moves a window itself; the others return or adjust values.
 */
#include "windows/DockMonitor.h"

#include <algorithm>
#include <limits>

#include "windows/DockGeometry.h"

namespace {

int64_t OverlapArea(const zwin::ScreenRect& a, const zwin::ScreenRect& b) {
  const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  // Both extents must be positive, because two negative ones, as for diagonally separated
  // rectangles, would multiply to a positive area.
  return (w > 0 && h > 0) ? w * h : 0;
}

// Squared gap between two rectangles, enough for comparing without a root. An axis on which they
// overlap adds 0; gaps of 30 and 40 give 2500.
int64_t Distance(const zwin::ScreenRect& a, const zwin::ScreenRect& b) {
  const int64_t dx = std::max<int64_t>({0, int64_t{b.left} - a.right, int64_t{a.left} - b.right});
  const int64_t dy = std::max<int64_t>({0, int64_t{b.top} - a.bottom, int64_t{a.top} - b.bottom});
  return dx * dx + dy * dy;
}

}  // namespace

bool StoredRectUsable(const zwin::ScreenRect& rect,
                      const std::vector<zwin::MonitorInfo>& monitors) {
  // Widened before subtracting, so extreme stored coordinates cannot wrap into a plausible size.
  const int64_t width = int64_t{rect.right} - rect.left;
  const int64_t height = int64_t{rect.bottom} - rect.top;
  if (width < 1 || height < 1 || width > kMaxStoredExtentPx || height > kMaxStoredExtentPx) {
    return false;
  }
  if (monitors.empty()) return true;
  return std::any_of(monitors.begin(), monitors.end(),
                     [&](const zwin::MonitorInfo& m) { return OverlapArea(rect, m.rect) > 0; });
}

int NearestMonitorIndex(const std::vector<zwin::MonitorInfo>& monitors, const zwin::ScreenRect& r) {
  int best = -1;
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t area = OverlapArea(r, monitors[i].rect);
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int>(i);
    }
  }
  // Distance matters only when no monitor overlaps the rectangle.
  if (best >= 0) return best;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t d = Distance(r, monitors[i].rect);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

bool PointOnAMonitor(const std::vector<zwin::MonitorInfo>& monitors, zwin::Point p) {
  return monitors.empty() ||
         std::any_of(monitors.begin(), monitors.end(), [&](const zwin::MonitorInfo& m) {
           // Right and bottom are exclusive, so a point on the border between two adjoining
           // monitors belongs to just one.
           return p.x >= m.rect.left && p.x < m.rect.right && p.y >= m.rect.top &&
                  p.y < m.rect.bottom;
         });
}

zwin::Point CornerOnAMonitor(const std::vector<zwin::MonitorInfo>& monitors, zwin::Point corner,
                             int32_t width, int32_t height) {
  if (PointOnAMonitor(monitors, corner)) return corner;
  const int index = NearestMonitorIndex(monitors, {corner.x, corner.y, corner.x + 1, corner.y + 1});
  if (index < 0) return corner;
  const zwin::ScreenRect& work = monitors[static_cast<size_t>(index)].work;
  // The max is applied last so that the top-left corner wins when the window is larger than the
  // work area. With work 0 to 1920 and corner.x 2500, width 400 gives 1520 and width 2000 gives 0.
  return {std::max(work.left, std::min(corner.x, work.right - width)),
          std::max(work.top, std::min(corner.y, work.bottom - height))};
}

bool KeepWindowOnMonitor(zwin::WindowSystem& system, zwin::WindowHandle window) {
  zwin::ScreenRect r;
  if (window == 0 || !system.GetRect(window, &r) || RectEmpty(r)) return false;
  const std::vector<zwin::MonitorInfo>& monitors = system.Monitors();
  for (const zwin::MonitorInfo& m : monitors) {
    // A single overlapping pixel is enough to leave the window where it is.
    if (OverlapArea(r, m.rect) > 0) return false;
  }
  const int index = NearestMonitorIndex(monitors, r);
  if (index < 0) return false;
  const zwin::ScreenRect& work = monitors[static_cast<size_t>(index)].work;
  const int32_t width = RectWidth(r);
  const int32_t height = RectHeight(r);
  // For work 0 to 1920, a width of 1900 gives min(40, 20) = 20, which still fits; a wider window
  // than the work area starts at its left edge.
  const int32_t x = width > RectWidth(work)
                        ? work.left
                        : std::min(work.left + kMonitorReturnPx, work.right - width);
  const int32_t y = height > RectHeight(work)
                        ? work.top
                        : std::min(work.top + kMonitorReturnPx, work.bottom - height);
  return system.SetRect(window, {x, y, x + width, y + height});
}

void KeepOnWorkArea(const zwin::WindowSystem& system, int32_t* x, int32_t* y, int32_t width,
                    int32_t height) {
  if (width < 1 || height < 1) return;
  const std::vector<zwin::MonitorInfo>& monitors = system.Monitors();
  // Chosen from the proposed position, so a drag onto another monitor is limited by that monitor's
  // work area.
  const int index = NearestMonitorIndex(monitors, {*x, *y, *x + width, *y + height});
  if (index < 0) return;
  const zwin::ScreenRect& work = monitors[static_cast<size_t>(index)].work;
  // With work 0 to 1920, x 1900 becomes 1872; at width 300, x -290 becomes -252, leaving 48 pixels
  // inside.
  if (*x >= work.right - kWorkAreaKeepPx) *x = work.right - kWorkAreaKeepPx;
  if (*y >= work.bottom - kWorkAreaKeepPx) *y = work.bottom - kWorkAreaKeepPx;
  if (*x + width <= work.left + kWorkAreaKeepPx) *x = work.left + kWorkAreaKeepPx - width;
  if (*y + height <= work.top + kWorkAreaKeepPx) *y = work.top + kWorkAreaKeepPx - height;
}
