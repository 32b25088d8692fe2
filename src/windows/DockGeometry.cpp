/*
 * Supplies the arithmetic behind docking, without any state of its own. Window rectangles are
 * first reduced to visible frames, and the nearness, overlap, snap, alignment and push-out
 * functions then work on those frames. Snapping and alignment change a position in place, so a
 * caller has to convert between window and frame coordinates around them.
 */
#include "windows/DockGeometry.h"

#include <algorithm>
#include <cstdlib>

zwin::ScreenRect DockFrameOf(const zwin::ScreenRect& window, const DockInsets& insets) {
  const int32_t il = std::max(0, insets.left);
  const int32_t it = std::max(0, insets.top);
  const int32_t ir = std::max(0, insets.right);
  const int32_t ib = std::max(0, insets.bottom);
  zwin::ScreenRect f;
  f.left = window.left + il;
  f.top = window.top + it;
  // Keeps the right edge from crossing the left. A window 100 wide with insets of 60 on both sides
  // gives 60 to 60, which is empty, so the test below returns the whole window instead.
  f.right = std::max(f.left, window.right - ir);
  f.bottom = std::max(f.top, window.bottom - ib);
  if (RectEmpty(f) && !RectEmpty(window)) return window;
  return f;
}

// The facing-edge gap is inclusive and the tolerance on the other axis is strict: a gap of 72
// pixels is near and 73 is not, while extents exactly 72 apart on the other axis fail.
bool DockFramesNear(const zwin::ScreenRect& a, const zwin::ScreenRect& b) {
  const bool horizontal =
      std::min(std::abs(b.left - a.right), std::abs(b.right - a.left)) <= kDockNearPx &&
      a.top < b.bottom + kDockNearPx && b.top - kDockNearPx < a.bottom;
  const bool vertical =
      std::min(std::abs(a.bottom - b.top), std::abs(b.bottom - a.top)) <= kDockNearPx &&
      a.left < b.right + kDockNearPx && b.left - kDockNearPx < a.right;
  return horizontal || vertical;
}

// Ignores whether the extents on the other axis come close, so a small gap alone does not mean
// that the frames are near.
int32_t DockFrameGap(const zwin::ScreenRect& a, const zwin::ScreenRect& b) {
  return std::min(std::min(std::abs(b.left - a.right), std::abs(b.right - a.left)),
                  std::min(std::abs(a.bottom - b.top), std::abs(b.bottom - a.top)));
}

bool DockFramesOverlap(const zwin::ScreenRect& a, const zwin::ScreenRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

int ChooseEdgeAlignment(int32_t p, int32_t b, int32_t c, int previous) {
  const int32_t dB = std::abs(b - p);
  const int32_t dC = std::abs(c - p);
  // Candidates far apart need a clearer win to switch. With b = 100, c = 300 and choice 1 held,
  // the margin is 25: at p = 210 the distances are 110 and 90, so 1 stays; at p = 215 they are 115
  // and 85, so 2 wins.
  const int32_t s = std::max(kDockAlignHysteresisMinPx, std::abs(b - c) / 8);
  if (previous == 1 && dB <= kDockAlignStickyPx) {
    return (dC + s < dB && dC <= kDockAlignPx) ? 2 : 1;
  }
  if (previous == 2 && dC <= kDockAlignStickyPx) {
    return (dB + s < dC && dB <= kDockAlignPx) ? 1 : 2;
  }
  if (dB <= kDockAlignPx && dB <= dC) return 1;
  if (dC <= kDockAlignPx) return 2;
  return 0;
}

void DockSnapEdges(int32_t* left, int32_t* top, int32_t w, int32_t h, const zwin::ScreenRect& s,
                   bool* snappedX, bool* snappedY) {
  *snappedX = false;
  *snappedY = false;
  if (*top < s.bottom + kDockSnapRangePx && s.top - kDockSnapRangePx < *top + h) {
    const int32_t dR = std::abs(*left - s.right);
    const int32_t dL = std::abs(s.left - w - *left);
    if (dR <= kDockSnapPx && dR <= dL) {
      *left = s.right;
      *snappedX = true;
    } else if (dL <= kDockSnapPx) {
      *left = s.left - w;
      *snappedX = true;
    }
  }
  // Reads *left after the horizontal snap may have moved it, so the order of the two blocks
  // matters. Both can apply, which puts the frame corner to corner.
  if (*left < s.right + kDockSnapRangePx && s.left - kDockSnapRangePx < *left + w) {
    const int32_t dB = std::abs(*top - s.bottom);
    const int32_t dT = std::abs(s.top - h - *top);
    if (dB <= kDockSnapPx && dB <= dT) {
      *top = s.bottom;
      *snappedY = true;
    } else if (dT <= kDockSnapPx) {
      *top = s.top - h;
      *snappedY = true;
    }
  }
}

int DockAlignAxis(int32_t* pos, int32_t size, int32_t start, int32_t end, int previous) {
  const int32_t endCandidate = end - size;
  int choice = ChooseEdgeAlignment(*pos, start, endCandidate, previous);
  // The slack limits one direction only. With start at 100, position 95 aligns, 90 is refused, and
  // 150 on the inner side may still align.
  if (choice == 1 && *pos < start - kDockAlignSlackPx) choice = 0;
  if (choice == 2 && *pos > endCandidate + kDockAlignSlackPx) choice = 0;
  if (choice == 1) *pos = start;
  if (choice == 2) *pos = endCandidate;
  return choice;
}

// Expects overlapping frames, for which all four distances are positive. With f from 0 to 100 on
// both axes and s from 90 to 200 across and 10 to 110 down, the distances are 10, 200, 90 and 110,
// so f moves 10 left.
void DockPushOut(const zwin::ScreenRect& f, const zwin::ScreenRect& s, int32_t* dx, int32_t* dy) {
  const int32_t toLeft = f.right - s.left;
  const int32_t toRight = s.right - f.left;
  const int32_t up = f.bottom - s.top;
  const int32_t down = s.bottom - f.top;
  int32_t best = toLeft;
  *dx = -toLeft;
  *dy = 0;
  if (toRight < best) {
    best = toRight;
    *dx = toRight;
  }
  if (up < best) {
    best = up;
    *dx = 0;
    *dy = -up;
  }
  if (down < best) {
    *dx = 0;
    *dy = down;
  }
}
