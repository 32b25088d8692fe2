/*
 * Answers monitor queries from a hand-set list, where a handle is the index plus one, so 0 can
 * mean no monitor.
 */
#include "platform/window/sim/FixedMonitors.h"

namespace zwin {

void FixedMonitors::SetMonitors(std::vector<ScreenRect> monitors) {
  monitors_ = std::move(monitors);
  // Work areas are keyed by index and would land on the wrong monitors of the new list. Placements
  // stay: a window at index 1 yields 0 while one monitor is listed.
  work_.clear();
  if (onChanged_) onChanged_();
}

void FixedMonitors::SetSingle(int32_t width, int32_t height) {
  SetMonitors({ScreenRect{0, 0, width, height}});
}

void FixedMonitors::SetWorkRect(size_t monitorIndex, const ScreenRect& work) {
  if (monitorIndex < monitors_.size()) work_[monitorIndex] = work;
}

bool FixedMonitors::MonitorWorkRect(MonitorHandle monitor, ScreenRect* out) const {
  if (!MonitorRect(monitor, out)) return false;
  // MonitorRect has already refused handle 0, so the subtraction cannot wrap, and has filled out
  // with the whole monitor as the fallback.
  const auto it = work_.find(monitor - 1);
  if (it != work_.end() && out) *out = it->second;
  return true;
}

void FixedMonitors::PlaceWindow(WindowHandle window, size_t monitorIndex) {
  if (window == 0) return;
  if (monitorIndex < monitors_.size()) {
    windows_[window] = monitorIndex;
  } else {
    windows_.erase(window);
  }
}

MonitorHandle FixedMonitors::PrimaryMonitor() const {
  for (size_t i = 0; i < monitors_.size(); ++i) {
    const ScreenRect& r = monitors_[i];
    // Right and bottom are exclusive: a monitor spanning -1920 to 0 does not hold the origin.
    if (r.left <= 0 && 0 < r.right && r.top <= 0 && 0 < r.bottom) return i + 1;
  }
  return monitors_.empty() ? 0 : 1;
}

MonitorHandle FixedMonitors::MonitorOfWindow(WindowHandle window) const {
  const auto it = windows_.find(window);
  if (window == 0 || it == windows_.end() || it->second >= monitors_.size()) return 0;
  return it->second + 1;
}

bool FixedMonitors::MonitorRect(MonitorHandle monitor, ScreenRect* out) const {
  if (monitor == 0 || monitor > monitors_.size()) return false;
  if (out) *out = monitors_[monitor - 1];
  return true;
}

}  // namespace zwin
