/*
 * Shrinks lengths on monitors whose shorter side is below the reference edge, and converts pixels
 * to 96 dpi units. The scale comes from the monitor of a window, or the primary monitor when there
 * is none. It is rounded to 96ths before being applied to a length.
 */
#include "skin/UiScale.h"

#include <algorithm>

#include "foundation/MulDiv.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinManifest.h"

namespace {

constexpr float kMinShare = 0.35f;
constexpr float kScaleBase = 0.35f;
constexpr float kScaleSpan = 0.65f;
constexpr int32_t kDpi = 96;

zwin::WindowHandle gMainWindow = 0;

// f × 96 rounded half away from zero, at least 1.
int32_t Ninetysixths(float factor) {
  const float v = factor * kDpi;
  const auto n = static_cast<int32_t>(v >= 0 ? v + 0.5f : v - 0.5f);
  return std::max(1, n);
}

}  // namespace

// With an edge of 1440, a 1920 x 1080 monitor has share 0.75 and scale 0.35 + 0.65 * 0.75 =
// 0.8375, or 80/96. Larger monitors stay at 1.
float MonitorUiScale(zwin::MonitorHandle monitor) {
  zwin::ScreenRect r;
  if (monitor == 0 || !zwin::MonitorGeometry::Instance().MonitorRect(monitor, &r)) return 1.0f;
  const int64_t shorter =
      std::min(static_cast<int64_t>(r.right) - r.left, static_cast<int64_t>(r.bottom) - r.top);
  if (shorter <= 0) return 1.0f;
  int32_t edge = ReferenceShortEdge();
  if (edge < 1) edge = kDefaultDesignShortEdge;
  const float s =
      std::clamp(static_cast<float>(shorter) / static_cast<float>(edge), kMinShare, 1.0f);
  return kScaleBase + kScaleSpan * s;
}

int32_t ScaleForWindow(int32_t length, zwin::WindowHandle window) {
  const zwin::MonitorGeometry& monitors = zwin::MonitorGeometry::Instance();
  zwin::MonitorHandle monitor = window != 0 ? monitors.MonitorOfWindow(window) : 0;
  // If this is 0 too, the scale is 1 and the length stays unchanged.
  if (monitor == 0) monitor = monitors.PrimaryMonitor();
  return MulDiv(length, Ninetysixths(MonitorUiScale(monitor)), kDpi);
}

void SetMainWindowForScale(zwin::WindowHandle window) { gMainWindow = window; }

zwin::WindowHandle MainWindowForScale() { return gMainWindow; }

int32_t ScaleForMainWindow(int32_t length) { return ScaleForWindow(length, gMainWindow); }

// 150 pixels at 144 dpi give 100.
int32_t WindowDpi::ToLayout(int32_t pixels) const {
  return MulDiv(pixels, kDpi, dpi == 0 ? kDpi : dpi);
}

// Reports the window's present size, at least 1 x 1; on failure the output is untouched.
bool KeepSizeOnDpiChange(zwin::WindowHandle window, WindowPixelSize* out) {
  zwin::ScreenRect r;
  if (window == 0 || !out || !zwin::MonitorGeometry::Instance().WindowRect(window, &r)) {
    return false;
  }
  out->width = std::max(1, r.right - r.left);
  out->height = std::max(1, r.bottom - r.top);
  return true;
}
