// The dock group's side of dragging a satellite window: a docked satellite drags the whole group,
// a free one snaps to the main window (sticky alignment) and to the other satellites and is
// pushed out of overlaps, and Ctrl detaches a docked one, also in the middle of a drag.

#include <algorithm>

#include "windows/DockGroup.h"

namespace {
using zwin::ScreenRect;
using zwin::WindowHandle;
}  // namespace

bool DockGroup::AnyDragActive() const {
  return std::any_of(satellites_.begin(), satellites_.end(),
                     [](const DockSatelliteState& s) { return s.dragActive; });
}

// Marks the drag active before the checks for docking, so an early return after that point leaves
// a free drag rather than none. The drag moves the group only when snapping is on, both frames are
// near each other and Ctrl is not held.
void DockGroup::BeginSatelliteDrag(int satellite, WindowHandle satelliteWindow,
                                   WindowHandle main) {
  HideDetachTip();
  if (satellite < 0 || satellite >= kSatellites || satelliteWindow == 0 || main == 0) return;
  DockSatelliteState& s = satellites_[static_cast<size_t>(satellite)];
  s.dragActive = true;
  // The alignment choices of an earlier drag must not influence this one, so they start at 0.
  s.dragMoved = false;
  s.previousHorizontalChoice = 0;
  s.previousVerticalChoice = 0;
  s.lastSnappedAxis = 0;
  s.dragMovesWithGroup = false;
  s.dragStartCursor = PointerPos();
  ScreenRect satRect;
  if (RectOf(satelliteWindow, &satRect)) s.dragStartSatellite = {satRect.left, satRect.top};
  if (!snapping_ || !Live(satelliteWindow) || !Live(main)) return;
  ScreenRect mainFrame;
  ScreenRect satFrame;
  if (!FrameOf(main, kMainInsets, &mainFrame) ||
      !FrameOf(satelliteWindow, satellite + 1, &satFrame) ||
      !DockFramesNear(mainFrame, satFrame)) {
    return;
  }
  RecordOffset(satellite, satelliteWindow, main);
  ScreenRect mainRect;
  // The main window's start position is needed because a group drag places the main window, not
  // the satellite under the pointer.
  if (RectOf(main, &mainRect)) s.dragStartMain = {mainRect.left, mainRect.top};
  s.docked = s.dragMovesWithGroup = (system_.ModifierState() & zwin::kModControl) == 0;
}

// Places windows from their positions at the drag start plus the pointer's whole travel, not from
// the last move. With the cursor from (500, 400) to (530, 390) and the satellite first at (900,
// 300), the wanted place is (930, 290), whatever earlier snaps did to the window.
void DockGroup::OnSatelliteMoving(int satellite, WindowHandle satelliteWindow, WindowHandle main,
                                  WindowHandle playlist, WindowHandle equalizer,
                                  WindowHandle lyrics) {
  if (satellite < 0 || satellite >= kSatellites) return;
  DockSatelliteState& s = satellites_[static_cast<size_t>(satellite)];
  if (!Live(satelliteWindow) || !Live(main) || !s.dragActive) return;
  const zwin::Point cursor = PointerPos();
  if (!(cursor == s.dragStartCursor)) s.dragMoved = true;
  int32_t dx = cursor.x - s.dragStartCursor.x;
  int32_t dy = cursor.y - s.dragStartCursor.y;
  ScreenRect rect;
  if (!RectOf(satelliteWindow, &rect)) return;
  if (s.dragMovesWithGroup && (system_.ModifierState() & zwin::kModControl) != 0) {
    // Ctrl detaches: the group stays, the drag goes on from here with this window alone.
    s.dragMovesWithGroup = false;
    // The window has already travelled with the group, so its present position becomes the new
    // start and the travel restarts at 0; keeping the old travel would add it a second time.
    // Nothing in this function sets dragMovesWithGroup again, so letting go of Ctrl does not
    // rejoin the group.
    s.dragStartCursor = cursor;
    s.dragStartSatellite = {rect.left, rect.top};
    RecordOffset(satellite, satelliteWindow, main);
    s.docked = false;
    dx = 0;
    dy = 0;
  }
  if (s.dragMovesWithGroup) {
    MoveMainWindow(main, playlist, equalizer, lyrics, s.dragStartMain.x + dx,
                   s.dragStartMain.y + dy);
    return;
  }
  MoveFreeSatellite(satellite, satelliteWindow, main, {playlist, equalizer, lyrics}, rect,
                    s.dragStartSatellite.x + dx, s.dragStartSatellite.y + dy);
}

// Works out the final place in steps: snap to the main frame, snap to the other satellites, push
// out of overlaps, then set the window. The satellites array must be in index order, because its
// positions are compared with the satellite's own index.
void DockGroup::MoveFreeSatellite(int satellite, WindowHandle satelliteWindow, WindowHandle main,
                                  const std::array<WindowHandle, 3>& satellites,
                                  const ScreenRect& rect, int32_t x, int32_t y) {
  DockSatelliteState& s = satellites_[static_cast<size_t>(satellite)];
  const int32_t width = RectWidth(rect);
  const int32_t height = RectHeight(rect);
  if (!snapping_) {
    s.docked = false;
    system_.SetRect(satelliteWindow, {x, y, x + width, y + height});
    return;
  }
  const DockInsets& in = insets_[static_cast<size_t>(satellite) + 1];
  // Insets larger than the window would give an empty or negative frame, so the visible size stays
  // at least 1.
  const int32_t vw = std::max(1, width - in.left - in.right);
  const int32_t vh = std::max(1, height - in.top - in.bottom);
  // Snapping works on the visible frame, not the window rectangle. With a left inset of 8, x = 100
  // gives a frame at 108; if that snaps to 112, the window is set at 104.
  int32_t left = x + in.left;
  int32_t top = y + in.top;

  // The main frame, with the alignment kept from move to move.
  ScreenRect m;
  if (FrameOf(main, kMainInsets, &m)) {
    bool snappedX = false;
    bool snappedY = false;
    DockSnapEdges(&left, &top, vw, vh, m, &snappedX, &snappedY);
    // Alignment along the other axis makes sense only when exactly one axis snapped. The previous
    // choice is passed back in on each move, which is what keeps an alignment; a snap on both axes
    // or on neither forgets it.
    if (snappedX && !snappedY) {
      s.previousVerticalChoice = DockAlignAxis(&top, vh, m.top, m.bottom, s.previousVerticalChoice);
      s.previousHorizontalChoice = 0;
      s.lastSnappedAxis = 1;
    } else if (snappedY && !snappedX) {
      s.previousHorizontalChoice =
          DockAlignAxis(&left, vw, m.left, m.right, s.previousHorizontalChoice);
      s.previousVerticalChoice = 0;
      s.lastSnappedAxis = 2;
    } else {
      s.previousHorizontalChoice = 0;
      s.previousVerticalChoice = 0;
      s.lastSnappedAxis = 0;
    }
  }
  // The other visible satellites.
  std::array<ScreenRect, 3> others{};
  std::array<bool, 3> has{};
  for (size_t i = 0; i < 3; ++i) {
    has[i] = static_cast<int>(i) != satellite && Visible(satellites[i]) &&
             FrameOf(satellites[i], static_cast<int>(i) + 1, &others[i]);
  }
  // Each satellite is tried from where the one before left the frame, so a later snap can replace
  // an earlier one. The 0 passed to DockAlignAxis means these alignments remember nothing between
  // moves.
  for (size_t i = 0; i < 3; ++i) {
    if (!has[i]) continue;
    const ScreenRect& o = others[i];
    bool snappedX = false;
    bool snappedY = false;
    DockSnapEdges(&left, &top, vw, vh, o, &snappedX, &snappedY);
    if (snappedX && !snappedY) DockAlignAxis(&top, vh, o.top, o.bottom, 0);
    if (snappedY && !snappedX) DockAlignAxis(&left, vw, o.left, o.right, 0);
  }
  // Reads left and top by reference, so every push starts from the result of the push before it.
  auto pushOut = [&](const ScreenRect& o) {
    const ScreenRect f{left, top, left + vw, top + vh};
    if (!DockFramesOverlap(f, o)) return;
    int32_t dx = 0;
    int32_t dy = 0;
    DockPushOut(f, o, &dx, &dy);
    left += dx;
    top += dy;
  };
  // Pushing waits until the snaps are done, since a snap to one satellite can pull the frame over
  // another.
  for (size_t i = 0; i < 3; ++i) {
    if (has[i]) pushOut(others[i]);
  }
  // The main frame last: a snap to another satellite may have pulled the frame onto it (a
  // frame snapped to the main one only touches it, so nothing moves then).
  if (Live(main) && FrameOf(main, kMainInsets, &m)) pushOut(m);
  const int32_t nx = left - in.left;
  const int32_t ny = top - in.top;
  system_.SetRect(satelliteWindow, {nx, ny, nx + width, ny + height});
  Capture(main, satellites[0], satellites[1], satellites[2]);
}

// Ends the drag's own state and then captures the group's layout. The flag docked is not reset
// here, and the start positions may stay old because BeginSatelliteDrag writes them anew where a
// drag uses them.
void DockGroup::EndSatelliteDrag(int satellite, WindowHandle main, WindowHandle playlist,
                                 WindowHandle equalizer, WindowHandle lyrics) {
  if (satellite < 0 || satellite >= kSatellites) return;
  DockSatelliteState& s = satellites_[static_cast<size_t>(satellite)];
  s.dragActive = false;
  s.dragMovesWithGroup = false;
  s.dragMoved = false;
  s.previousHorizontalChoice = 0;
  s.previousVerticalChoice = 0;
  s.lastSnappedAxis = 0;
  Capture(main, playlist, equalizer, lyrics);
}
