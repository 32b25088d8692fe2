/*
 * Disabling happens in the constructor and enabling in the destructor, so the object must live as
 * long as the modal step.
 */
#include "app/window/ScopedAppWindowDisable.h"

ScopedAppWindowDisable::ScopedAppWindowDisable(zwin::WindowSystem& system,
                                               const std::vector<zwin::WindowHandle>& windows)
    : system_(system) {
  for (zwin::WindowHandle w : windows) {
    // A repeated handle is already disabled on its second pass, so IsEnabled drops it.
    if (w == 0 || !system_.IsWindow(w) || !system_.IsEnabled(w)) continue;
    system_.Enable(w, false);
    disabled_.push_back(w);
  }
}

ScopedAppWindowDisable::~ScopedAppWindowDisable() {
  for (zwin::WindowHandle w : disabled_) {
    if (system_.IsWindow(w)) system_.Enable(w, true);
  }
  disabled_.clear();
}
