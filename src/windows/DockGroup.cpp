/*
 * Keeps the main window and its three satellites together as they are moved, resized, reset and
 * restored. Operations read the placed rectangles, work out targets on visible frames, and set the
 * windows, in one batch where several move. They then capture each satellite's offset from the
 * main window and whether it is docked. Docked means linked to the main window by a chain of near
 * frames, so a satellite may hang on another one. With snapping off, a capture clears the docked
 * flags and the main window moves alone.
 */
#include "windows/DockGroup.h"

#include <algorithm>
#include <utility>

#include "foundation/RuntimeLog.h"
#include "windows/DockDetachTipWindow.h"
#include "windows/DockMonitor.h"

namespace {

using zwin::ScreenRect;
using zwin::WindowHandle;
using Batch = std::vector<std::pair<WindowHandle, ScreenRect>>;

ScreenRect Offset(const ScreenRect& r, int32_t dx, int32_t dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace

DockGroup::DockGroup(zwin::WindowSystem& system) : system_(system) {}

DockGroup::~DockGroup() {
  // The group created the tip window and destroys it, after checking that the handle still names a
  // window.
  if (tipWindow_ != 0 && system_.IsWindow(tipWindow_)) system_.Destroy(tipWindow_);
}

// Slot 0 is the main window and slots 1 to 3 the satellites in order; any other slot is ignored.
void DockGroup::SetFrameInsets(int slot, const DockInsets& insets) {
  if (slot >= 0 && slot < 4) insets_[static_cast<size_t>(slot)] = insets;
}

DockInsets DockGroup::FrameInsets(int slot) const {
  return (slot >= 0 && slot < 4) ? insets_[static_cast<size_t>(slot)] : DockInsets{};
}

const DockSatelliteState& DockGroup::Satellite(int satellite) const {
  // An index out of range throws std::out_of_range, a negative one too, since the cast turns it
  // into a huge value.
  return satellites_.at(static_cast<size_t>(satellite));
}

DockSatelliteState& DockGroup::Satellite(int satellite) {
  return satellites_.at(static_cast<size_t>(satellite));
}

bool DockGroup::Live(WindowHandle window) const { return window != 0 && system_.IsWindow(window); }

bool DockGroup::Visible(WindowHandle window) const {
  return Live(window) && system_.IsVisible(window);
}

bool DockGroup::RectOf(WindowHandle window, ScreenRect* out) const {
  // As the program placed it: a window manager that kept a satellite on the screen does not
  // change the docking.
  return Live(window) && system_.GetPlacedRect(window, out);
}

// Fails for a dead window or an empty rectangle and then leaves *out unchanged. The slot is not
// checked here, so callers must pass 0 to 3.
bool DockGroup::FrameOf(WindowHandle window, int slot, ScreenRect* out) const {
  ScreenRect r;
  if (!RectOf(window, &r) || RectEmpty(r)) return false;
  *out = DockFrameOf(r, insets_[static_cast<size_t>(slot)]);
  return true;
}

void DockGroup::Capture(WindowHandle main, WindowHandle playlist, WindowHandle equalizer,
                        WindowHandle lyrics) {
  if (!Live(main)) return;
  if (!snapping_) {
    // Only the flags are cleared; the offsets keep their last values.
    for (DockSatelliteState& s : satellites_) s.docked = false;
    return;
  }
  const std::array<WindowHandle, 4> windows{main, playlist, equalizer, lyrics};
  std::array<ScreenRect, 4> rects{};
  std::array<bool, 4> has{};
  for (size_t i = 0; i < 4; ++i) has[i] = RectOf(windows[i], &rects[i]);
  CaptureFrom(rects, has);
}

// Takes rectangles already in hand, so a caller that has just set them need not read them again.
// Index 0 is the main window, which must be present for anything to change.
void DockGroup::CaptureFrom(const std::array<ScreenRect, 4>& rects,
                            const std::array<bool, 4>& has) {
  if (!has[0]) return;
  if (!snapping_) {
    for (DockSatelliteState& s : satellites_) s.docked = false;
    return;
  }
  const std::array<bool, 4> connected = ConnectedFrom(rects, has);
  for (size_t i = 0; i < 3; ++i) {
    // A satellite without a rectangle keeps its last offset and docked flag.
    if (!has[i + 1]) continue;
    DockSatelliteState& s = satellites_[i];
    s.offsetX = rects[i + 1].left - rects[0].left;
    s.offsetY = rects[i + 1].top - rects[0].top;
    // During a satellite's own drag its offset is updated but its docked flag is left alone.
    if (!s.dragActive) s.docked = connected[i + 1];
  }
}

// Judges one satellite directly against the main window, so unlike a capture it does not count a
// link through another satellite. The gap returned is never negative, which leaves -1 free to mean
// that nothing was measured.
int32_t DockGroup::RecordOffset(int satellite, WindowHandle satelliteWindow, WindowHandle main) {
  if (satellite < 0 || satellite >= kSatellites) return -1;
  ScreenRect mainRect;
  ScreenRect satRect;
  if (!RectOf(main, &mainRect) || !RectOf(satelliteWindow, &satRect)) return -1;
  DockSatelliteState& s = satellites_[static_cast<size_t>(satellite)];
  s.offsetX = satRect.left - mainRect.left;
  s.offsetY = satRect.top - mainRect.top;
  const ScreenRect mainFrame = DockFrameOf(mainRect, insets_[kMainInsets]);
  const ScreenRect satFrame = DockFrameOf(satRect, insets_[static_cast<size_t>(satellite) + 1]);
  s.docked = DockFramesNear(mainFrame, satFrame);
  return DockFrameGap(mainFrame, satFrame);
}

std::array<bool, 4> DockGroup::ConnectedToMain(WindowHandle main, WindowHandle playlist,
                                               WindowHandle equalizer,
                                               WindowHandle lyrics) const {
  const std::array<WindowHandle, 4> windows{main, playlist, equalizer, lyrics};
  std::array<ScreenRect, 4> rects{};
  std::array<bool, 4> has{};
  for (size_t i = 0; i < 4; ++i) has[i] = RectOf(windows[i], &rects[i]);
  return ConnectedFrom(rects, has);
}

// Finds what hangs together with the main window. If the playlist is near the main frame and the
// lyrics are near only the playlist, both are connected. Visibility plays no part: a hidden window
// with a rectangle can be a link.
std::array<bool, 4> DockGroup::ConnectedFrom(const std::array<ScreenRect, 4>& rects,
                                             const std::array<bool, 4>& has) const {
  std::array<bool, 4> connected{};
  std::array<ScreenRect, 4> frames{};
  std::array<bool, 4> framed{};
  for (size_t i = 0; i < 4; ++i) {
    framed[i] = has[i] && !RectEmpty(rects[i]);
    if (framed[i]) frames[i] = DockFrameOf(rects[i], insets_[i]);
  }
  // Without a main frame there is nothing to be connected to, so all four stay false.
  if (!framed[0]) return connected;
  connected[0] = true;
  // A breadth-first walk over the near pairs; four windows need no queue beyond this.
  std::array<size_t, 4> queue{0, 0, 0, 0};
  size_t head = 0;
  size_t tail = 1;
  while (head < tail) {
    const size_t at = queue[head++];
    for (size_t j = 0; j < 4; ++j) {
      if (connected[j] || !framed[j] || !DockFramesNear(frames[at], frames[j])) continue;
      // Marked before it is queued, so each window enters once and the four places are enough.
      connected[j] = true;
      queue[tail++] = j;
    }
  }
  return connected;
}

// Places the playlist so that visible frames touch, which makes the window rectangles overlap by
// their margins. For a main frame 300 by 120 at (0, 0), margins of 10 and a height of 200, docking
// below gives left -10, right 310, top 110 and bottom 310, so the visible top is at 120.
bool DockGroup::ComputePlaylistDockRect(WindowHandle main, int32_t width, int32_t height,
                                        ScreenRect* out) const {
  ScreenRect mainRect;
  if (!RectOf(main, &mainRect)) return false;
  const ScreenRect f = DockFrameOf(mainRect, insets_[kMainInsets]);
  const int32_t fw = std::max(1, f.right - f.left);
  const int32_t fh = std::max(1, f.bottom - f.top);
  const DockInsets& p = insets_[1 + kPlaylist];
  ScreenRect r;
  if (dockSide_ == kDockLeft || dockSide_ == kDockRight) {
    // Beside the main window the width is kept and the height follows the main frame; above or
    // below it is the other way round. A size under 1 asks for the default plus margins.
    const int32_t w = width < 1 ? std::max(1, p.left + p.right + kDefaultPlaylistWidth) : width;
    const int32_t vw = std::max(1, w - p.right - p.left);
    r.left = dockSide_ == kDockLeft ? f.left - vw - p.left : f.right - p.left;
    r.right = r.left + w;
    r.top = f.top - p.top;
    r.bottom = r.top + p.top + fh + p.bottom;
  } else {
    const int32_t h = height < 1 ? std::max(1, p.top + p.bottom + kDefaultPlaylistHeight) : height;
    const int32_t vh = std::max(1, h - p.bottom - p.top);
    r.left = f.left - p.left;
    r.right = f.left + fw + p.right;
    r.top = dockSide_ == kDockAbove ? f.top - vh - p.top : f.bottom - p.top;
    r.bottom = r.top + h;
  }
  *out = r;
  return true;
}

void DockGroup::PlacePlaylistWindow(WindowHandle main, WindowHandle playlist) {
  ScreenRect current;
  if (!Live(main) || !RectOf(playlist, &current)) return;
  ScreenRect target;
  if (!ComputePlaylistDockRect(main, std::max(1, RectWidth(current)),
                               std::max(1, RectHeight(current)), &target)) {
    return;
  }
  system_.SetRect(playlist, target);
  // Recorded after the move, so the offset and docked flag describe the new place.
  RecordOffset(kPlaylist, playlist, main);
}

// The equalizer goes to the right of the main frame and any other satellite to the left. The width
// is kept, while the height is set so that the visible part matches the main frame.
ScreenRect DockGroup::SideRect(int satellite, const ScreenRect& mainFrame,
                               const ScreenRect& current) const {
  const DockInsets& in = insets_[static_cast<size_t>(satellite) + 1];
  const int32_t fh = std::max(1, mainFrame.bottom - mainFrame.top);
  const int32_t w = std::max(1, RectWidth(current));
  ScreenRect r;
  if (satellite == kEqualizer) {
    r.left = mainFrame.right - in.left;
  } else {
    const int32_t vw = std::max(1, w - in.right - in.left);
    r.left = mainFrame.left - vw - in.left;
  }
  r.right = r.left + w;
  r.top = mainFrame.top - in.top;
  r.bottom = r.top + in.top + fh + in.bottom;
  return r;
}

void DockGroup::ResetLayout(WindowHandle main, WindowHandle playlist, WindowHandle equalizer,
                            WindowHandle lyrics) {
  if (!Live(main)) return;
  // Comes first because every target below is derived from the main window's place.
  KeepWindowOnMonitor(system_, main);
  ScreenRect mainFrame;
  if (!FrameOf(main, kMainInsets, &mainFrame)) return;
  Batch batch;
  ScreenRect r;
  if (RectOf(playlist, &r)) {
    ScreenRect target;
    if (ComputePlaylistDockRect(main, std::max(1, RectWidth(r)), std::max(1, RectHeight(r)),
                                &target)) {
      batch.emplace_back(playlist, target);
    }
  }
  // Needs only a live window, so hidden satellites are arranged too and are in place when shown.
  if (RectOf(equalizer, &r)) batch.emplace_back(equalizer, SideRect(kEqualizer, mainFrame, r));
  if (RectOf(lyrics, &r)) batch.emplace_back(lyrics, SideRect(kLyrics, mainFrame, r));
  system_.SetRects(batch);
  Capture(main, playlist, equalizer, lyrics);
}

// All or nothing: one unusable place among the live windows discards the whole stored arrangement.
// The result is true when the default arrangement was used instead.
bool DockGroup::RestoreLayout(WindowHandle main, WindowHandle playlist, WindowHandle equalizer,
                              WindowHandle lyrics, const std::array<ScreenRect, 4>& stored) {
  const std::array<WindowHandle, 4> windows{main, playlist, equalizer, lyrics};
  const std::vector<zwin::MonitorInfo>& monitors = system_.Monitors();
  Batch batch;
  bool usable = true;
  for (size_t i = 0; i < 4; ++i) {
    // The stored place of a window that does not exist is not judged, so it cannot spoil the
    // others.
    if (!Live(windows[i])) continue;
    if (!StoredRectUsable(stored[i], monitors)) {
      usable = false;
      break;
    }
    batch.emplace_back(windows[i], stored[i]);
  }
  if (usable) {
    system_.SetRects(batch);
    Capture(main, playlist, equalizer, lyrics);
    return false;
  }
  RuntimeLog::Instance().WriteLine("[dock] stored window places unusable; default arrangement");
  ResetLayout(main, playlist, equalizer, lyrics);
  return true;
}

// Works in two passes. Visible satellites near the main frame are put back against its sides;
// those linked only through another satellite then shift by the same distance as the first one
// displaced.
void DockGroup::ReattachAfterResize(WindowHandle main, WindowHandle playlist,
                                    WindowHandle equalizer, WindowHandle lyrics) {
  if (!Live(main)) return;
  KeepWindowOnMonitor(system_, main);
  ScreenRect mainFrame;
  if (!FrameOf(main, kMainInsets, &mainFrame)) return;
  // Taken before any satellite moves, since the side rules below can break the chains that show
  // who follows whom.
  const std::array<bool, 4> connected = ConnectedToMain(main, playlist, equalizer, lyrics);
  const std::array<WindowHandle, 3> windows{playlist, equalizer, lyrics};
  std::array<ScreenRect, 3> before{};
  std::array<bool, 3> has{};
  for (size_t i = 0; i < 3; ++i) has[i] = RectOf(windows[i], &before[i]) && Visible(windows[i]);

  std::array<ScreenRect, 3> after = before;
  std::array<bool, 3> placed{};
  for (size_t i = 0; i < 3; ++i) {
    if (!has[i] || RectEmpty(before[i])) continue;
    const ScreenRect frame = DockFrameOf(before[i], insets_[i + 1]);
    if (!DockFramesNear(mainFrame, frame)) continue;
    if (i == kPlaylist) {
      if (!ComputePlaylistDockRect(main, std::max(1, RectWidth(before[i])),
                                   std::max(1, RectHeight(before[i])), &after[i])) {
        continue;
      }
    } else {
      after[i] = SideRect(static_cast<int>(i), mainFrame, before[i]);
    }
    placed[i] = true;
  }
  int32_t dx = 0;
  int32_t dy = 0;
  bool displaced = false;
  for (size_t i = 0; i < 3 && !displaced; ++i) {
    // Only a changed left or top counts as displacement, so a satellite that merely changed size
    // drags nobody along. The first one displaced, in window order, sets the shift for all
    // followers.
    if (placed[i] && (after[i].left != before[i].left || after[i].top != before[i].top)) {
      dx = after[i].left - before[i].left;
      dy = after[i].top - before[i].top;
      displaced = true;
    }
  }
  Batch batch;
  for (size_t i = 0; i < 3; ++i) {
    if (!has[i]) continue;
    // Only satellites the side rules left alone follow: one re-sized in place keeps its size.
    if (displaced && connected[i + 1] && !placed[i]) {
      // If the playlist moved down by 40, lyrics hanging on it alone also move down by 40 and keep
      // their size.
      after[i] = Offset(before[i], dx, dy);
      placed[i] = true;
    }
    if (placed[i]) batch.emplace_back(windows[i], after[i]);
  }
  system_.SetRects(batch);
  Capture(main, playlist, equalizer, lyrics);
}

// Hidden windows are left out, and frames that only touch do not overlap. A single overlap resets
// the whole layout and returns true; otherwise the present places are captured.
bool DockGroup::ResolveOverlaps(WindowHandle main, WindowHandle playlist, WindowHandle equalizer,
                                WindowHandle lyrics) {
  if (!snapping_ || !Live(main)) return false;
  ScreenRect mainFrame;
  const bool hasMain = FrameOf(main, kMainInsets, &mainFrame);
  const std::array<WindowHandle, 3> windows{playlist, equalizer, lyrics};
  std::array<ScreenRect, 3> frames{};
  std::array<bool, 3> has{};
  for (size_t i = 0; i < 3; ++i) {
    has[i] = Visible(windows[i]) && FrameOf(windows[i], static_cast<int>(i) + 1, &frames[i]);
  }
  bool overlap = false;
  for (size_t i = 0; i < 3; ++i) {
    if (!has[i]) continue;
    if (hasMain && DockFramesOverlap(frames[i], mainFrame)) overlap = true;
    for (size_t j = i + 1; j < 3; ++j) {
      if (has[j] && DockFramesOverlap(frames[i], frames[j])) overlap = true;
    }
  }
  if (overlap) {
    ResetLayout(main, playlist, equalizer, lyrics);
    return true;
  }
  Capture(main, playlist, equalizer, lyrics);
  return false;
}

// x and y are the wanted top left corner of the main window. They pass through the magnet, the
// push-out and the work area limit in that order, and connected satellites then move by the
// resulting total shift.
void DockGroup::MoveMainWindow(WindowHandle main, WindowHandle playlist, WindowHandle equalizer,
                               WindowHandle lyrics, int32_t x, int32_t y) {
  ScreenRect mainRect;
  if (!RectOf(main, &mainRect)) return;
  const int32_t width = RectWidth(mainRect);
  const int32_t height = RectHeight(mainRect);
  if (!snapping_) {
    KeepOnWorkArea(system_, &x, &y, width, height);
    system_.SetRect(main, {x, y, x + width, y + height});
    return;
  }
  const DockInsets& in = insets_[kMainInsets];
  const int32_t fw = std::max(1, width - in.left - in.right);
  const int32_t fh = std::max(1, height - in.top - in.bottom);
  const std::array<WindowHandle, 3> windows{playlist, equalizer, lyrics};
  std::array<ScreenRect, 4> all{mainRect};
  std::array<bool, 4> hasAll{true};
  std::array<bool, 3> visible{};
  for (size_t i = 0; i < 3; ++i) {
    hasAll[i + 1] = RectOf(windows[i], &all[i + 1]);
    visible[i] = hasAll[i + 1] && system_.IsVisible(windows[i]);
  }
  // Measured at the old places, before anything moves, so the satellites docked at this moment are
  // the ones that follow.
  const std::array<bool, 4> connected = ConnectedFrom(all, hasAll);
  // Skips the main window's entry, so index i here matches windows[i], while connected and after
  // still need i + 1.
  const ScreenRect* rects = all.data() + 1;
  const bool* has = hasAll.data() + 1;
  auto frameOf = [&](size_t i) { return DockFrameOf(rects[i], insets_[i + 1]); };
  // A hidden satellite neither attracts nor blocks, and one that travels along cannot be in the
  // way.
  auto obstacle = [&](size_t i) { return !connected[i + 1] && visible[i]; };

  // Magnet: the main frame snaps to the free satellites' edges and aligns the other axis.
  for (size_t i = 0; i < 3; ++i) {
    if (!obstacle(i)) continue;
    const ScreenRect s = frameOf(i);
    // Snapping works on the visible frame, so the insets are added here and taken off again
    // afterwards. Each satellite sees the position the previous one left.
    int32_t left = x + in.left;
    int32_t top = y + in.top;
    bool snappedX = false;
    bool snappedY = false;
    DockSnapEdges(&left, &top, fw, fh, s, &snappedX, &snappedY);
    // Aligns the other axis only when exactly one axis snapped; after a corner snap both are
    // settled. The previous choice is 0, so no alignment is held from an earlier move.
    if (snappedX && !snappedY) DockAlignAxis(&top, fh, s.top, s.bottom, 0);
    if (snappedY && !snappedX) DockAlignAxis(&left, fw, s.left, s.right, 0);
    x = left - in.left;
    y = top - in.top;
  }
  // Push-out: neither the main frame nor a satellite that follows it may land on a free one.
  for (size_t i = 0; i < 3; ++i) {
    if (!obstacle(i)) continue;
    const ScreenRect s = frameOf(i);
    const ScreenRect proposed{x + in.left, y + in.top, x + in.left + fw, y + in.top + fh};
    int32_t dx = 0;
    int32_t dy = 0;
    if (DockFramesOverlap(proposed, s)) {
      DockPushOut(proposed, s, &dx, &dy);
      x += dx;
      y += dy;
    }
    for (size_t j = 0; j < 3; ++j) {
      if (!connected[j + 1] || !has[j]) continue;
      // Shifted by the whole move so far, pushes included, since any push of the main window
      // carries its followers too.
      const ScreenRect moved = Offset(frameOf(j), x - mainRect.left, y - mainRect.top);
      if (DockFramesOverlap(moved, s)) {
        DockPushOut(moved, s, &dx, &dy);
        x += dx;
        y += dy;
      }
    }
  }
  // Comes after the pushes, so that a push cannot have the last word over the work area.
  KeepOnWorkArea(system_, &x, &y, width, height);
  Batch batch;
  batch.reserve(4);
  batch.emplace_back(main, ScreenRect{x, y, x + width, y + height});
  std::array<ScreenRect, 4> after = all;
  after[0] = batch.front().second;
  for (size_t i = 0; i < 3; ++i) {
    if (connected[i + 1] && has[i]) {
      // Uses the final shift: a main window going from (100, 100) to (130, 90) moves each follower
      // 30 right and 10 up. Hidden followers move as well and so keep their offset.
      after[i + 1] = Offset(rects[i], x - mainRect.left, y - mainRect.top);
      batch.emplace_back(windows[i], after[i + 1]);
    }
  }
  system_.SetRects(batch);
  // The rectangles just set are the ones the capture would read back.
  CaptureFrom(after, hasAll);
}
