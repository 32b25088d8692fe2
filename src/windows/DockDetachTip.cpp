// The dock group's detach tip: armed while the pointer rests on a docked (or near) satellite's
// background, shown after 2 seconds on the satellite's TIMER_DOCK_DETACH_TIP, hidden by any drag,
// by leaving the window or by moving more than 6 pixels (which re-arms it).

#include <algorithm>
#include <cstdlib>

#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "windows/DockDetachTipWindow.h"
#include "windows/DockGroup.h"
#include "windows/DockMonitor.h"

namespace {
using zwin::ScreenRect;
using zwin::WindowHandle;
}  // namespace

// The docked flag decides first, without reading any window. Otherwise the two frames are measured
// now, and a window without a usable rectangle gives false. Satellite n takes inset slot n + 1,
// because slot 0 is the main window's.
bool DockGroup::IsDockedOrNear(int satellite, WindowHandle satelliteWindow,
                               WindowHandle main) const {
  if (satellite < 0 || satellite >= kSatellites) return false;
  if (satellites_[static_cast<size_t>(satellite)].docked) return true;
  ScreenRect mainFrame;
  ScreenRect satFrame;
  return FrameOf(main, kMainInsets, &mainFrame) &&
         FrameOf(satelliteWindow, satellite + 1, &satFrame) &&
         DockFramesNear(mainFrame, satFrame);
}

// Each call ends in one of three ways: the tip is cancelled, a resting pointer leaves the timer or
// the shown tip as it is, or the delay starts again. The armed state belongs to one pair of window
// and satellite; a different pair starts afresh.
void DockGroup::UpdateDetachTip(WindowHandle satelliteWindow, int satellite, WindowHandle main,
                                bool overBackground) {
  if (!Live(satelliteWindow) || !snapping_ || AnyDragActive() || !overBackground ||
      !IsDockedOrNear(satellite, satelliteWindow, main)) {
    HideDetachTip();
    return;
  }
  const zwin::Point cursor = PointerPos();
  if (tipArmed_ && tipHost_ == satelliteWindow && tipSatellite_ == satellite) {
    // Each axis is tested alone against the anchor. With a limit of 6 and an anchor at (100, 100),
    // (106, 94) still rests while (107, 100) re-arms.
    if (std::abs(cursor.x - tipAnchor_.x) <= kDetachTipStillPx &&
        std::abs(cursor.y - tipAnchor_.y) <= kDetachTipStillPx) {
      ScreenRect r;
      if (tipShown_ && Live(tipWindow_) && system_.GetRect(tipWindow_, &r)) {
        const int32_t x = cursor.x + kDetachTipOffset.x;
        const int32_t y = cursor.y + kDetachTipOffset.y;
        // Only the position follows the pointer; the size stays the one ShowDetachTip worked out.
        system_.SetRect(tipWindow_, {x, y, x + RectWidth(r), y + RectHeight(r)});
        system_.Show(tipWindow_, zwin::ShowCommand::ShowNoActivate);
      }
      // The anchor and the timer are left alone, so slow drift adds up against the first resting
      // place and small movements do not postpone the tip.
      return;
    }
    tipAnchor_ = cursor;
    if (tipShown_) {
      if (Live(tipWindow_)) system_.Show(tipWindow_, zwin::ShowCommand::Hide);
      tipShown_ = false;
    }
    // The old timer goes before the new one is set below, so the full delay counts from the new
    // anchor.
    system_.KillTimer(tipHost_, TIMER_DOCK_DETACH_TIP);
  } else {
    // Must come before the assignments: it stops the previous host's timer through tipHost_ and
    // then clears that field.
    HideDetachTip();
    tipAnchor_ = cursor;
    tipHost_ = satelliteWindow;
    tipSatellite_ = satellite;
    tipArmed_ = true;
    tipShown_ = false;
  }
  system_.SetTimer(tipHost_, TIMER_DOCK_DETACH_TIP, kDetachTipDelayMs);
}

void DockGroup::OnDetachTipTimer(WindowHandle window) {
  // The layer's timers repeat: the tip's is one shot, so it always stops here.
  system_.KillTimer(window, TIMER_DOCK_DETACH_TIP);
  // Drops a tick that belongs to an earlier host or arrives after the tip was disarmed or already
  // shown.
  if (window != tipHost_ || !tipArmed_ || tipShown_) return;
  // Snapping may have been turned off or a drag begun since the timer was set, so both are tested
  // again.
  if (!snapping_ || AnyDragActive()) {
    HideDetachTip();
    return;
  }
  ShowDetachTip();
  tipShown_ = true;
}

void DockGroup::OnSatelliteMouseLeave(WindowHandle window) {
  // tipHost_ is 0 when nothing is armed, so a zero window must not count as a match. Leaving some
  // other window does not disturb the tip.
  if (window != 0 && window == tipHost_) HideDetachTip();
}

void DockGroup::ShowDetachTip() {
  // The window is made once and reused. A handle that has died in the meantime is forgotten here,
  // so a new window is created below.
  if (tipWindow_ != 0 && !Live(tipWindow_)) tipWindow_ = 0;
  if (tipWindow_ == 0) {
    system_.RegisterClass({kDetachTipClass, false});
    tipHandler_ = std::make_shared<DockDetachTipWindow>(system_);
    tipHandler_->SetTextPainter(tipPainter_);
    zwin::WindowParams params;
    params.className = kDetachTipClass;
    params.kind = zwin::WindowKind::Tip;
    // Only a starting size; the SetRect at the end gives the measured one.
    params.rect = {0, 0, kDetachTipFallbackWidth + kDetachTipPadX,
                   kDetachTipFallbackHeight + kDetachTipPadY};
    params.opaqueColor = DockDetachTipWindow::kBackground;
    tipWindow_ = system_.Create(params, tipHandler_);
    if (tipWindow_ == 0) return;
  }
  const std::u16string text = Localize(kDetachTipTextKey);
  tipHandler_->SetText(text);
  int32_t tw = 0;
  int32_t th = 0;
  // Without a measuring function, or when it fails or reports an empty size, the fixed fallback
  // size is used.
  if (!measure_ || !measure_(text, &tw, &th) || tw < 1 || th < 1) {
    tw = kDetachTipFallbackWidth;
    th = kDetachTipFallbackHeight;
  }
  const int32_t w = tw + kDetachTipPadX;
  const int32_t h = th + kDetachTipPadY;
  const zwin::Point cursor = PointerPos();
  int32_t x = cursor.x + kDetachTipOffset.x;
  int32_t y = cursor.y + kDetachTipOffset.y;
  const std::vector<zwin::MonitorInfo>& monitors = system_.Monitors();
  // The pointer becomes a 1 by 1 rectangle, so the monitor is chosen by the pointer and not by
  // where the tip would reach.
  const int index = NearestMonitorIndex(monitors, {cursor.x, cursor.y, cursor.x + 1, cursor.y + 1});
  if (index >= 0) {
    const ScreenRect& work = monitors[static_cast<size_t>(index)].work;
    if (x + w > work.right) x = work.right - w;
    // At the right edge the tip slides left, but at the bottom it flips above the pointer, since
    // sliding up could put it under the pointer. With the pointer at 1030 and a height of 24, its
    // top is 1006 less the gap.
    if (y + h > work.bottom) y = cursor.y - h - kDetachTipAboveGapPx;
    // Applied last, so a tip larger than the work area keeps its left and top edges in view.
    x = std::max(x, work.left);
    y = std::max(y, work.top);
  }
  system_.SetRect(tipWindow_, {x, y, x + w, y + h});
  system_.Show(tipWindow_, zwin::ShowCommand::ShowNoActivate);
  system_.Invalidate(tipWindow_);
  system_.RedrawNow(tipWindow_);
}

// Can be called with nothing armed, as a zero handle fails Live. The window is hidden but kept for
// the next tip. The anchor and satellite may stay stale because they are compared only while
// tipArmed_ is set.
void DockGroup::HideDetachTip() {
  if (Live(tipHost_)) system_.KillTimer(tipHost_, TIMER_DOCK_DETACH_TIP);
  tipArmed_ = false;
  if (Live(tipWindow_)) system_.Show(tipWindow_, zwin::ShowCommand::Hide);
  tipShown_ = false;
  tipHost_ = 0;
}
