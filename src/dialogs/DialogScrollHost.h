#pragma once
// A scrolled area of a dialog: controls placed in it (DialogWindow::PlaceInHost) have their
// rectangles in its content coordinates; the host shows the part of the content at its scroll
// position, cut to its rectangle, with a vertical scroll bar at its right edge that stays (drawn
// as disabled) when nothing scrolls. The wheel scrolls whole notches of kWheelStep pixels; the
// bar's arrows a line of kLineStep, its track a page. UI thread.

#include <cstdint>

#include "dialogs/DialogControls.h"

class DialogScrollHost final : public DialogControl {
 public:
  static constexpr int32_t kWheelStep = 48;
  static constexpr int32_t kLineStep = 16;
  static constexpr int32_t kArrowHeight = kDialogScrollBarWidth;

  DialogScrollHost(int32_t id, DialogRect rect) : DialogControl(id, rect, {}) {}
  ControlKind Kind() const override { return ControlKind::ScrollHost; }

  // The height of what the host shows; the position is kept within the new range.
  void SetContentHeight(int32_t height);
  int32_t ContentHeight() const { return contentHeight_; }
  int32_t Position() const { return pos_; }
  // 0 .. content height - view height (0 when the content fits).
  int32_t MaxPosition() const;
  bool CanScroll() const { return MaxPosition() > 0; }
  // Moves to pos clamped to the range; true when the position changed.
  bool ScrollTo(int32_t pos, DialogControlHost& host);
  // A wheel turn: the position minus (delta / 120, truncated) notches.
  bool Wheel(int32_t delta, DialogControlHost& host);
  // Scrolls the least that brings a content rectangle into view (its top when it is taller).
  void EnsureVisible(const DialogRect& contentRect, DialogControlHost& host);

  // Content (0, 0) in window pixels.
  zwin::Point ContentOrigin() const { return {Rect().x, Rect().y - pos_}; }
  // The window area the content shows in: the rectangle less the bar.
  DialogRect ViewRect() const;
  DialogRect BarRect() const;

  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  bool OnMouse(const zwin::MouseEvent& event, DialogControlHost& host) override;
  // "position/content height".
  std::string ValueText() const override;

 private:
  int32_t ThumbHeight() const;
  int32_t ThumbTop() const;

  int32_t contentHeight_ = 0;
  int32_t pos_ = 0;
  bool dragging_ = false;
  int32_t grabY_ = 0;
  int32_t grabPos_ = 0;
};
