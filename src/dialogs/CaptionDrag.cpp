/*
 * Begin keeps the window's rectangle and the press in screen coordinates; Follow shifts that first
 * rectangle, so rounding or missed steps cannot add up.
 */
#include "dialogs/CaptionDrag.h"

#include <cstdint>

#include "platform/window/WindowSystem.h"

void CaptionDrag::Begin(zwin::WindowSystem& system, zwin::WindowHandle window, zwin::Point client) {
  active_ = system.GetRect(window, &start_);
  press_ = {start_.left + client.x, start_.top + client.y};
}

void CaptionDrag::Follow(zwin::WindowSystem& system, zwin::WindowHandle window,
                         zwin::Point client) const {
  zwin::ScreenRect now;
  if (!active_ || !system.GetRect(window, &now)) return;
  // The client point is relative to the window where it stands now. Pressed at 10 in a window at
  // 100 (screen 110), then at 15 with the window at 120: dx is 25 and the left edge goes to 125.
  const int32_t dx = now.left + client.x - press_.x;
  const int32_t dy = now.top + client.y - press_.y;
  system.SetRect(window,
                 {start_.left + dx, start_.top + dy, start_.right + dx, start_.bottom + dy});
}
