#pragma once
// Monitors as a list of rectangles set by hand, with windows placed on them by index: the
// provider of the console tools and the tests until real windows exist. The first monitor that
// holds (0, 0) is the primary, else the first one; a window placed on no monitor counts as gone.

#include <cstddef>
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
  // Puts a window on the monitor with that index (an index outside the list removes it).
  void PlaceWindow(WindowHandle window, size_t monitorIndex);

  MonitorHandle PrimaryMonitor() const override;
  MonitorHandle MonitorOfWindow(WindowHandle window) const override;
  bool MonitorRect(MonitorHandle monitor, ScreenRect* out) const override;

 private:
  std::vector<ScreenRect> monitors_;                  // handle = index + 1
  std::unordered_map<WindowHandle, size_t> windows_;  // window -> monitor index
};

}  // namespace zwin
