#pragma once
// Window places the session brings back: reading a window's rectangle, moving a window to a
// stored position (back onto the nearest work area when the position lies on no monitor) and
// centring a window on its monitor's work area. UI thread.

#include <cstdint>

#include "platform/window/WindowSystem.h"

// A stored rectangle wider and taller than this gives a size; a smaller one only a position.
inline constexpr int32_t kMinStoredWindowExtent = 80;
// Where a window whose stored position lies on no monitor goes: the nearest work area's corner
// plus this.
inline constexpr int32_t kOffMonitorInsetPx = 40;

// The outer rectangle the program gave a live window (its placed one, whatever a window manager
// made of it), with a positive size; present false (and zeros) otherwise.
bool TryGetWindowRect(const zwin::WindowSystem& system, zwin::WindowHandle window, bool* present,
                      zwin::ScreenRect* rect);
// Moves without resizing; a place on no monitor becomes the nearest work area + 40.
bool MoveWindowOnScreen(zwin::WindowSystem& system, zwin::WindowHandle window, int32_t x,
                        int32_t y);
bool CenterWindowOnMonitor(zwin::WindowSystem& system, zwin::WindowHandle window);
// Whether a stored rectangle gives a size (wider and taller than 80 pixels).
bool StoredRectGivesSize(const zwin::ScreenRect& rect);
