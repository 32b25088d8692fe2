/*
 * Turns pointer positions near a frameless window's visible frame into grip directions, cursors
 * and new window rectangles. HitResizeGrip picks the direction, the ResizeMoves predicates split
 * it into the edges it moves, and ComputeGripResize handles the horizontal and vertical axes
 * separately. It works from the press rectangle and the pointer's total travel, with no state
 * between calls, so repeated steps do not add up rounding or snapping. ResizeWindowByGrip runs
 * that computation twice, first to find the monitor and then to apply its limit, and sets the
 * window.
 */
#include "windows/ResizeGrip.h"

#include <algorithm>
#include <cstdlib>

#include "windows/DockMonitor.h"

bool ResizeMovesLeft(int d) {
  return d == kResizeLeft || d == kResizeTopLeft || d == kResizeBottomLeft;
}
bool ResizeMovesRight(int d) {
  return d == kResizeRight || d == kResizeTopRight || d == kResizeBottomRight;
}
bool ResizeMovesTop(int d) { return d == kResizeTop || d == kResizeTopLeft || d == kResizeTopRight; }
bool ResizeMovesBottom(int d) {
  return d == kResizeBottom || d == kResizeBottomLeft || d == kResizeBottomRight;
}

int HitResizeGrip(int32_t x, int32_t y, int32_t width, int32_t height, int32_t insetLeft,
                  int32_t insetTop, int32_t insetRight, int32_t insetBottom) {
  if (width <= 0 || height <= 0) return kResizeNone;
  // Negative insets count as 0. Insets that leave no frame at all fall back to the whole window,
  // so there is still something to grip.
  int32_t l = std::max(0, insetLeft);
  int32_t t = std::max(0, insetTop);
  int32_t r = width - std::max(0, insetRight);
  int32_t b = height - std::max(0, insetBottom);
  if (l >= r || t >= b) {
    l = 0;
    t = 0;
    r = width;
    b = height;
  }
  if (x < l - kResizeGripPx || x >= r + kResizeGripPx || y < t - kResizeGripPx ||
      y >= b + kResizeGripPx) {
    return kResizeNone;
  }
  // The bands reach 6 pixels to both sides of the frame edge. With width 300 and insets of 10 the
  // frame runs from 10 to 290, so x from 4 to 15 is left and 284 to 295 is right. In a frame too
  // narrow for both, left and top win.
  const bool leftBand = x < l + kResizeGripPx;
  const bool rightBand = !leftBand && x >= r - kResizeGripPx;
  const bool topBand = y < t + kResizeGripPx;
  const bool bottomBand = !topBand && y >= b - kResizeGripPx;
  const bool side = leftBand || rightBand;
  if (topBand && side) return leftBand ? kResizeTopLeft : kResizeTopRight;
  if (bottomBand && side) return leftBand ? kResizeBottomLeft : kResizeBottomRight;
  if (side) return leftBand ? kResizeLeft : kResizeRight;
  if (topBand) return kResizeTop;
  if (bottomBand) return kResizeBottom;
  return kResizeNone;
}

zwin::CursorShape ResizeGripCursor(int direction) {
  switch (direction) {
    case kResizeLeft:
    case kResizeRight:
      return zwin::CursorShape::SizeWE;
    case kResizeTop:
    case kResizeBottom:
      return zwin::CursorShape::SizeNS;
    case kResizeTopLeft:
    case kResizeBottomRight:
      return zwin::CursorShape::SizeNWSE;
    case kResizeTopRight:
    case kResizeBottomLeft:
      return zwin::CursorShape::SizeNESW;
    default:
      return zwin::CursorShape::Arrow;
  }
}

namespace {

// One axis of the resize: the edges (a, b) from their press values (a0, b0).
struct Axis {
  int32_t a;
  int32_t b;
};

// Raises a size below the minimum, moving a when keepB, else b from a.
void Minimum(Axis* axis, int32_t minimum, bool keepB) {
  if (axis->b - axis->a >= minimum) return;
  if (keepB) {
    axis->a = axis->b - minimum;
  } else {
    axis->b = axis->a + minimum;
  }
}

// Puts attached edges back to their press positions and gives the change of size to the opposite
// edge. With 100..300 pressed, the left edge attached and dragged to 80, the size is 220 and the
// result 100..320. Both edges attached restore the press extent.
void Attach(Axis* axis, int32_t a0, int32_t b0, bool attachedA, bool attachedB) {
  const int32_t size = axis->b - axis->a;
  if (attachedA && attachedB) {
    axis->a = a0;
    axis->b = b0;
  } else if (attachedA) {
    axis->a = a0;
    axis->b = a0 + size;
  } else if (attachedB) {
    axis->b = b0;
    axis->a = b0 - size;
  }
}

void Limit(Axis* axis, int32_t minimum, int32_t workSize, bool keepB) {
  // A work area smaller than the minimum must not win, so the minimum size is also the lowest
  // possible limit. Only the size is limited here, not the position.
  const int32_t maximum = std::max(minimum, workSize);
  if (axis->b - axis->a <= maximum) return;
  if (keepB) {
    axis->a = axis->b - maximum;
  } else {
    axis->b = axis->a + maximum;
  }
}

}  // namespace

zwin::ScreenRect ComputeGripResize(const ResizeGripRequest& q, const zwin::ScreenRect* workArea) {
  const int d = q.direction;
  const zwin::ScreenRect& p = q.pressRect;
  const int32_t dx = q.pointerScreen.x - q.pressScreen.x;
  const int32_t dy = q.pointerScreen.y - q.pressScreen.y;
  const bool ml = ResizeMovesLeft(d);
  const bool mr = ResizeMovesRight(d);
  const bool mt = ResizeMovesTop(d);
  const bool mb = ResizeMovesBottom(d);
  Axis h{ml ? p.left + dx : p.left, mr ? p.right + dx : p.right};
  Axis v{mt ? p.top + dy : p.top, mb ? p.bottom + dy : p.bottom};
  const int32_t minW = std::max(1, q.minWidth);
  const int32_t minH = std::max(1, q.minHeight);
  // Too small a size is made up on the dragged side, so the opposite edge does not get pushed
  // along by the pointer.
  if (h.b - h.a < minW) {
    if (ml) {
      h.a = h.b - minW;
    } else {
      h.a = p.left;
      h.b = p.left + minW;
    }
  }
  if (v.b - v.a < minH) {
    if (mt) {
      v.a = v.b - minH;
    } else {
      v.a = p.top;
      v.b = p.top + minH;
    }
  }
  if ((ml || mr) && q.snapDistance >= 0) {
    // Starting one above the snap distance lets a target exactly at that distance count. On a tie
    // the earlier candidate stays, so widths come before edges. Dragging the left edge to 95 with
    // the right at 500 and a target width of 400 gives a distance of 5 and snaps to 100..500.
    int32_t best = q.snapDistance + 1;
    Axis snapped = h;
    for (int32_t w : q.widths) {
      if (w < minW) continue;
      const int32_t distance = std::abs((h.b - h.a) - w);
      if (distance < best) {
        best = distance;
        snapped = ml ? Axis{h.b - w, h.b} : Axis{h.a, h.a + w};
      }
    }
    if (ml) {
      for (int32_t e : q.lefts) {
        const int32_t distance = std::abs(h.a - e);
        if (h.b - e >= minW && distance < best) {
          best = distance;
          snapped = {e, h.b};
        }
      }
    }
    if (mr) {
      for (int32_t e : q.rights) {
        const int32_t distance = std::abs(h.b - e);
        if (e - h.a >= minW && distance < best) {
          best = distance;
          snapped = {h.a, e};
        }
      }
    }
    h = snapped;
  }
  const DockEdgeAttachment& at = q.attachment;
  Attach(&h, p.left, p.right, at.left, at.right);
  Attach(&v, p.top, p.bottom, at.top, at.bottom);
  // Only an axis with both edges attached can be short here, because Attach restored its press
  // size.
  Minimum(&h, minW, at.right && !at.left);
  Minimum(&v, minH, at.bottom && !at.top);
  if (workArea) {
    const bool keepRight = ml || (!ml && !mr && at.right && !at.left);
    const bool keepBottom = mt || (!mt && !mb && at.bottom && !at.top);
    Limit(&h, minW, workArea->right - workArea->left, keepRight);
    Limit(&v, minH, workArea->bottom - workArea->top, keepBottom);
  }
  return {h.a, v.a, h.b, v.b};
}

bool ResizeWindowByGrip(zwin::WindowSystem& system, zwin::WindowHandle window,
                        ResizeGripRequest request, zwin::Point pointerClient,
                        zwin::ScreenRect* result) {
  // The pointer comes in client pixels, and the window's origin moves while its left or top edge
  // is dragged, so the current rectangle is needed to get the screen point.
  zwin::ScreenRect current;
  if (window == 0 || !system.GetRect(window, &current)) return false;
  request.pointerScreen = {current.left + pointerClient.x, current.top + pointerClient.y};
  // The work area of the monitor nearest to the unlimited result.
  const zwin::ScreenRect free = ComputeGripResize(request, nullptr);
  const std::vector<zwin::MonitorInfo>& monitors = system.Monitors();
  const int index = NearestMonitorIndex(monitors, free);
  const zwin::ScreenRect* work =
      index >= 0 ? &monitors[static_cast<size_t>(index)].work : nullptr;
  const zwin::ScreenRect rect = ComputeGripResize(request, work);
  if (result) *result = rect;
  return system.SetRect(window, rect);
}
