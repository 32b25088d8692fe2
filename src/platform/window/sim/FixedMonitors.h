#pragma once
// Monitors as a list of rectangles set by hand, with windows placed on them by index: the
// provider of the console tools and the tests until real windows exist. The first monitor that
// holds (0, 0) is the primary, else the first one; a window placed on no monitor counts as gone.

#include <cstddef>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/window/MonitorGeometry.h"

namespace zwin {

class FixedMonitors final : public MonitorGeometry {
 public:
  FixedMonitors() = default;
  explicit FixedMonitors(std::vector<ScreenRect> monitors) : monitors_(std::move(monitors)) {}

  void SetMonitors(std::vector<ScreenRect> monitors);
  // A single monitor of width × height at the origin.
  void SetSingle(int32_t width, int32_t height);
  // The work area of the monitor with that index (the whole monitor until set).
  void SetWorkRect(size_t monitorIndex, const ScreenRect& work);
  // Called after every change of the monitor set (nullptr: nobody).
  void SetOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
  // Puts a window on the monitor with that index (an index outside the list removes it).
  void PlaceWindow(WindowHandle window, size_t monitorIndex);

  MonitorHandle PrimaryMonitor() const override;
  MonitorHandle MonitorOfWindow(WindowHandle window) const override;
  bool MonitorRect(MonitorHandle monitor, ScreenRect* out) const override;
  bool MonitorWorkRect(MonitorHandle monitor, ScreenRect* out) const override;

 private:
  std::vector<ScreenRect> monitors_;                  // handle = index + 1
  std::unordered_map<WindowHandle, size_t> windows_;  // window -> monitor index
  std::map<size_t, ScreenRect> work_;                 // monitor index -> work area, when set
  std::function<void()> onChanged_;
};

}  // namespace zwin
