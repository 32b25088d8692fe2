#pragma once
// Where the monitors are: the primary monitor, the monitor a window is on, and each monitor's
// rectangle in virtual-screen pixels. The window layer answers for real windows; until it is
// installed a fixed set of monitors (none by default) serves, which the console tools and the
// tests fill. UI thread.

#include <cstdint>

namespace zwin {

// Opaque handles; 0 is none.
using MonitorHandle = uint64_t;
using WindowHandle = uint64_t;

struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class MonitorGeometry {
 public:
  virtual ~MonitorGeometry() = default;

  // The primary monitor (the one holding the point (0, 0)); 0 when there is no monitor.
  virtual MonitorHandle PrimaryMonitor() const = 0;
  // The monitor nearest to a live window; 0 for a null or unknown window.
  virtual MonitorHandle MonitorOfWindow(WindowHandle window) const = 0;
  // The whole rectangle of a monitor (not its work area); false for an unknown handle.
  virtual bool MonitorRect(MonitorHandle monitor, ScreenRect* out) const = 0;
  // The work area of a monitor (without panels); the whole monitor unless a provider knows more.
  virtual bool MonitorWorkRect(MonitorHandle monitor, ScreenRect* out) const {
    return MonitorRect(monitor, out);
  }
  // The outer rectangle of a live window; false when the provider knows no such window.
  virtual bool WindowRect(WindowHandle /*window*/, ScreenRect* /*out*/) const { return false; }

  // The process-wide provider: an empty fixed set unless another was installed.
  static MonitorGeometry& Instance();
  // Installs a provider (nullptr restores the default). The caller keeps ownership.
  static void SetInstance(MonitorGeometry* provider);
};

// Installs a provider for the lifetime of a scope.
class ScopedMonitorGeometry {
 public:
  explicit ScopedMonitorGeometry(MonitorGeometry& provider) {
    MonitorGeometry::SetInstance(&provider);
  }
  ~ScopedMonitorGeometry() { MonitorGeometry::SetInstance(nullptr); }
  ScopedMonitorGeometry(const ScopedMonitorGeometry&) = delete;
  ScopedMonitorGeometry& operator=(const ScopedMonitorGeometry&) = delete;
};

}  // namespace zwin
