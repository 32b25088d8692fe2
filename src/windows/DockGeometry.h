#pragma once
// The geometry the dock group works on: visible frames (a window rectangle shrunk by the skin's
// frame insets), nearness of two frames, strict overlap, edge snapping with its alignment rule,
// and the smallest push out of an overlap. Pure functions over screen rectangles.

#include <cstdint>

#include "platform/window/MonitorGeometry.h"

// A window's frame insets: its transparent margins on each side, in pixels.
struct DockInsets {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Two frames closer than this are near (docked, linked in the group, the tip shows).
inline constexpr int32_t kDockNearPx = 72;
// Snapping looks at frames whose other-axis extents come within this distance.
inline constexpr int32_t kDockSnapRangePx = 180;
// An edge within this distance of a candidate snaps to it.
inline constexpr int32_t kDockSnapPx = 72;
// Alignment: a candidate within this distance is taken, a kept one holds up to the sticky range.
inline constexpr int32_t kDockAlignPx = 108;
inline constexpr int32_t kDockAlignStickyPx = 144;
inline constexpr int32_t kDockAlignHysteresisMinPx = 16;
// An alignment applies only when the frame passes the aligned edge by no more than this.
inline constexpr int32_t kDockAlignSlackPx = 8;

inline int32_t RectWidth(const zwin::ScreenRect& r) { return r.right - r.left; }
inline int32_t RectHeight(const zwin::ScreenRect& r) { return r.bottom - r.top; }
inline bool RectEmpty(const zwin::ScreenRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The visible frame of a window rectangle. Negative insets count as 0, and insets that leave no
// area (a skin whose margins are larger than its window) count as 0 as a whole.
zwin::ScreenRect DockFrameOf(const zwin::ScreenRect& window, const DockInsets& insets);

// An edge of one frame within 72 pixels of the opposite edge of the other while their extents on
// the other axis overlap or come within 72 pixels.
bool DockFramesNear(const zwin::ScreenRect& a, const zwin::ScreenRect& b);
// The smallest edge gap that the nearness test measured (either axis).
int32_t DockFrameGap(const zwin::ScreenRect& a, const zwin::ScreenRect& b);

// Strict intersection (touching edges do not overlap).
bool DockFramesOverlap(const zwin::ScreenRect& a, const zwin::ScreenRect& b);

// Which edge pair to align p to: 1 the start candidate b, 2 the end candidate c, 0 none. A
// previous choice is kept within the sticky range unless the other is better by the hysteresis
// max(16, |b - c| / 8).
int ChooseEdgeAlignment(int32_t p, int32_t b, int32_t c, int previous);

// Snaps a frame of size (w, h) at (*left, *top) to the edges of s: its left to s.right, else its
// right to s.left; its top to s.bottom, else its bottom to s.top (each within 72 pixels while the
// other axis comes within 180). Reports which axes snapped.
void DockSnapEdges(int32_t* left, int32_t* top, int32_t w, int32_t h, const zwin::ScreenRect& s,
                   bool* snappedX, bool* snappedY);

// Aligns one axis of a frame (position *pos, size) with the start or end of [start, end) by
// ChooseEdgeAlignment, applying a choice only within the 8-pixel slack; the choice applied.
int DockAlignAxis(int32_t* pos, int32_t size, int32_t start, int32_t end, int previous);

// The shortest move (dx, dy) that takes frame f out of s: left, right, up or down, with right,
// up and down taken only when strictly shorter than the choice so far.
void DockPushOut(const zwin::ScreenRect& f, const zwin::ScreenRect& s, int32_t* dx, int32_t* dy);
