#pragma once
// Disables the application's windows around a modal step (a message box, a file chooser...) and
// enables again exactly those it disabled. It keeps the layer's window ids, never window objects:
// a window destroyed during the modal step is skipped, and a window already disabled before (or
// listed twice) is neither touched nor remembered twice. UI thread.

#include <vector>

#include "platform/window/WindowSystem.h"

class ScopedAppWindowDisable {
 public:
  // The windows in the application's order: main, playlist, equalizer, lyrics, the equalizer
  // dialog, tag editor, settings. 0 entries are skipped.
  ScopedAppWindowDisable(zwin::WindowSystem& system,
                         const std::vector<zwin::WindowHandle>& windows);
  ~ScopedAppWindowDisable();
  ScopedAppWindowDisable(const ScopedAppWindowDisable&) = delete;
  ScopedAppWindowDisable& operator=(const ScopedAppWindowDisable&) = delete;

  const std::vector<zwin::WindowHandle>& Disabled() const { return disabled_; }

 private:
  zwin::WindowSystem& system_;
  std::vector<zwin::WindowHandle> disabled_;
};
