/*
 * Hands out the installed monitor provider, or a shared fallback while none is set.
 */
#include "platform/window/MonitorGeometry.h"

#include "platform/window/sim/FixedMonitors.h"

namespace zwin {

namespace {

MonitorGeometry* gInstalled = nullptr;

}  // namespace

MonitorGeometry& MonitorGeometry::Instance() {
  if (gInstalled) return *gInstalled;
  static FixedMonitors none;
  return none;
}

// Stores only the pointer: uninstall a provider before it is destroyed.
void MonitorGeometry::SetInstance(MonitorGeometry* provider) { gInstalled = provider; }

}  // namespace zwin
