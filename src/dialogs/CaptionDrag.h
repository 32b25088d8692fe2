#pragma once
// A box dragged by its caption: it moves by as much as the pointer moved since the press, each
// step at the place of the drag's own event (its client point, counted as the window system
// counts it), so a drag whose events came in a batch ends at its release, wherever the pointer
// went afterwards.

#include "platform/window/WindowTypes.h"

namespace zwin {
class WindowSystem;
}

class CaptionDrag {
 public:
  void Begin(zwin::WindowSystem& system, zwin::WindowHandle window, zwin::Point client);
  // The box follows a move or the release at a client point.
  void Follow(zwin::WindowSystem& system, zwin::WindowHandle window, zwin::Point client) const;
  void End() { active_ = false; }
  bool Active() const { return active_; }

 private:
  bool active_ = false;
  zwin::ScreenRect start_;
  zwin::Point press_;
};
