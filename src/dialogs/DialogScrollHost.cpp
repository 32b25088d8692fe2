/*
 * Turns wheel turns, bar presses and thumb drags into one scroll position, and draws the
 * background and bar that go with it. User input and EnsureVisible go through ScrollTo, which
 * clamps, repaints and notifies on a real change; SetContentHeight clamps silently. The thumb's
 * size and place are worked out from the position at each use, so painting and hit testing agree.
 */
#include "dialogs/DialogScrollHost.h"

#include <algorithm>

namespace {

constexpr int32_t kMinThumb = 16;
constexpr int kTrackMix = 128;
constexpr int32_t kArrowHalf = 3;

void PaintArrowGlyph(DialogCanvas& canvas, const DialogRect& r, bool up, uint32_t colour) {
  const int32_t cx = r.x + r.w / 2;
  const int32_t cy = r.y + r.h / 2 - (up ? 2 : 1);
  for (int32_t i = 0; i <= kArrowHalf; ++i) {
    // Row widths are 1, 3, 5, 7 for up and the reverse for down.
    const int32_t half = up ? i : kArrowHalf - i;
    canvas.Fill({cx - half, cy + i, 2 * half + 1, 1}, colour);
  }
}

}  // namespace

void DialogScrollHost::SetContentHeight(int32_t height) {
  contentHeight_ = std::max(height, 0);
  pos_ = std::clamp(pos_, 0, MaxPosition());
}

int32_t DialogScrollHost::MaxPosition() const { return std::max(0, contentHeight_ - Rect().h); }

bool DialogScrollHost::ScrollTo(int32_t pos, DialogControlHost& host) {
  pos = std::clamp(pos, 0, MaxPosition());
  if (pos == pos_) return false;
  pos_ = pos;
  host.Repaint();
  host.Notify(*this, DialogNotify::Scroll);
  return true;
}

bool DialogScrollHost::Wheel(int32_t delta, DialogControlHost& host) {
  // A delta of -180 gives -1 notch, so the position grows by 48.
  const int32_t notches = delta / zwin::kWheelDelta;  // truncated toward zero
  if (notches == 0) return false;
  return ScrollTo(pos_ - notches * kWheelStep, host);
}

void DialogScrollHost::EnsureVisible(const DialogRect& r, DialogControlHost& host) {
  const int32_t view = Rect().h;
  if (r.y < pos_ || r.h > view) {
    ScrollTo(r.y, host);
  } else if (r.y + r.h > pos_ + view) {
    // With a view of 100 at position 0, a rectangle at 90 of height 30 scrolls to 20.
    ScrollTo(r.y + r.h - view, host);
  }
}

DialogRect DialogScrollHost::ViewRect() const {
  const DialogRect& r = Rect();
  return {r.x, r.y, std::max(0, r.w - kDialogScrollBarWidth), r.h};
}

DialogRect DialogScrollHost::BarRect() const {
  const DialogRect& r = Rect();
  return {r.x + r.w - kDialogScrollBarWidth, r.y, kDialogScrollBarWidth, r.h};
}

int32_t DialogScrollHost::ThumbHeight() const {
  const int32_t track = std::max(0, Rect().h - 2 * kArrowHeight);
  if (contentHeight_ <= 0) return track;
  // The thumb takes the share of the track that the view takes of the content. The lower bound
  // shrinks with a short track, because std::clamp needs its bounds in order.
  return std::clamp(track * Rect().h / contentHeight_, std::min(kMinThumb, track), track);
}

int32_t DialogScrollHost::ThumbTop() const {
  const int32_t room = std::max(0, Rect().h - 2 * kArrowHeight - ThumbHeight());
  // At least 1, so content that fits does not divide by zero.
  const int32_t span = std::max(1, MaxPosition());
  return Rect().y + kArrowHeight + room * pos_ / span;
}

void DialogScrollHost::Paint(DialogCanvas& canvas, DialogControlHost& host, bool) const {
  const DialogStyle& s = host.Style();
  canvas.Fill(ViewRect(), s.palette.background);
  const DialogRect bar = BarRect();
  canvas.Fill(bar, MixColour(s.palette.editBackground, s.palette.background, kTrackMix));
  // Nothing to scroll: the bar stays, with grey arrows and no thumb.
  const bool active = CanScroll() && Enabled();
  const uint32_t glyph = active ? s.palette.text : s.palette.disabledText;
  PaintArrowGlyph(canvas, {bar.x, bar.y, bar.w, kArrowHeight}, true, glyph);
  PaintArrowGlyph(canvas, {bar.x, bar.y + bar.h - kArrowHeight, bar.w, kArrowHeight}, false, glyph);
  if (active)
    canvas.Fill({bar.x + 3, ThumbTop() + 1, bar.w - 6, ThumbHeight() - 2}, s.palette.buttonBorder);
}

bool DialogScrollHost::OnMouse(const zwin::MouseEvent& e, DialogControlHost& host) {
  if (e.kind == zwin::MouseKind::Wheel) {
    Wheel(e.wheelDelta, host);
    return false;
  }
  const DialogRect bar = BarRect();
  if (e.kind == zwin::MouseKind::Move && dragging_) {
    const int32_t room = std::max(1, Rect().h - 2 * kArrowHeight - ThumbHeight());
    // Measured from the grab point, not the last move, so rounding never adds up. With room 100
    // and a maximum of 300, 10 pixels of pointer travel scroll 30.
    ScrollTo(grabPos_ + (e.client.y - grabY_) * MaxPosition() / room, host);
    return true;
  }
  if (e.kind == zwin::MouseKind::Up) {
    dragging_ = false;
    return false;
  }
  // A double click counts as a press, so quick clicks on an arrow each scroll a line.
  if ((e.kind != zwin::MouseKind::Down && e.kind != zwin::MouseKind::DoubleClick) ||
      e.button != zwin::MouseButton::Left || !bar.Contains(e.client) || !CanScroll())
    return false;
  const int32_t y = e.client.y;
  if (y < bar.y + kArrowHeight) {
    ScrollTo(pos_ - kLineStep, host);
  } else if (y >= bar.y + bar.h - kArrowHeight) {
    ScrollTo(pos_ + kLineStep, host);
  } else if (y < ThumbTop()) {
    ScrollTo(pos_ - Rect().h, host);
  } else if (y >= ThumbTop() + ThumbHeight()) {
    ScrollTo(pos_ + Rect().h, host);
  } else {
    dragging_ = true;
    grabY_ = y;
    grabPos_ = pos_;
    // True asks DialogWindow to capture the mouse, which keeps the drag going outside the bar.
    return true;
  }
  return false;
}

std::string DialogScrollHost::ValueText() const {
  return std::to_string(pos_) + "/" + std::to_string(contentHeight_);
}
