#pragma once
// The UI scale of skin windows: a design length becomes window pixels through one factor that
// depends on the monitor's size against the short edge of the screen the skin was drawn for.
// Monitors come from zwin::MonitorGeometry. UI thread.

#include <cstdint>

#include "platform/window/MonitorGeometry.h"

// 1.0 for a null or unknown monitor or one whose shorter side is not positive; otherwise
// 0.35 + 0.65 × s, with s = shorter side / reference short edge limited to 0.35 .. 1.0.
float MonitorUiScale(zwin::MonitorHandle monitor);
// The length in pixels for the monitor of a live window, else of the primary monitor: MulDiv by
// the factor in 96ths (at least 1) over 96.
int32_t ScaleForWindow(int32_t length, zwin::WindowHandle window);

// The main window, whose monitor scales every design length of the skin engine and the painters
// (0 while there is none: the primary monitor then serves).
void SetMainWindowForScale(zwin::WindowHandle window);
zwin::WindowHandle MainWindowForScale();
// ScaleForWindow with the main window.
int32_t ScaleForMainWindow(int32_t length);

// A window's DPI: 96 from construction and set to 96 again when its monitor changes, so mouse
// positions and client sizes reach layout unchanged (the monitor factor is the only scaling).
inline constexpr int32_t kWindowDpi = 96;
struct WindowDpi {
  int32_t dpi = kWindowDpi;
  void OnMonitorChanged() { dpi = kWindowDpi; }
  // Pixels to layout units: MulDiv by 96 over the DPI (96 standing in for 0).
  int32_t ToLayout(int32_t pixels) const;
};

struct WindowPixelSize {
  int32_t width = 0;
  int32_t height = 0;
};
// The skin windows' answer when their monitor changes: the window keeps its outer pixel size.
// Writes the current outer width and height (each at least 1) and returns true; false for a null
// or dead window or a null out.
bool KeepSizeOnDpiChange(zwin::WindowHandle window, WindowPixelSize* out);
