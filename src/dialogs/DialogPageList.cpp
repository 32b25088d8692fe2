/*
 * Keeps the selected page as an index into titles_, with -1 for none, and draws it, changes it and
 * reports it. Mouse and key input both end in SelectAndNotify, which repaints and sends SelChange
 * only when the row exists and differs from the current one. SetTitles and Select change the index
 * silently, so a caller that wants the dialog to react has to notify it itself.
 */
#include "dialogs/DialogPageList.h"

#include <algorithm>

#include "platform/text/TextFlags.h"
#include "platform/window/VirtualKeys.h"

void DialogPageList::SetTitles(std::vector<std::u16string> titles) {
  titles_ = std::move(titles);
  if (selected_ >= static_cast<int32_t>(titles_.size())) selected_ = -1;
}

void DialogPageList::Select(int32_t row) {
  selected_ = row >= 0 && row < static_cast<int32_t>(titles_.size()) ? row : -1;
}

DialogRect DialogPageList::RowRect(size_t row) const {
  const DialogRect& r = Rect();
  return {r.x, r.y + static_cast<int32_t>(row) * kRowHeight, r.w, kRowHeight};
}

void DialogPageList::Paint(DialogCanvas& canvas, DialogControlHost& host, bool) const {
  const DialogStyle& s = host.Style();
  const DialogRect& r = Rect();
  const bool dark = s.dark();
  canvas.Fill(r, s.palette.editBackground);
  for (size_t i = 0; i < titles_.size(); ++i) {
    DialogRect row = RowRect(i);
    if (row.y >= r.y + r.h) break;
    // RowRect ignores the list's height, so the last row is cut here: in a list 100 high the third
    // row starts at 72 and keeps 28 of its 36 pixels, and a fourth, at 108, ends the loop.
    row.h = std::min(row.h, r.y + r.h - row.y);
    const bool selected = static_cast<int32_t>(i) == selected_;
    uint32_t text = s.palette.text;
    if (selected) {
      canvas.Fill(row, dark ? kDarkSelected : kDialogAccent);
      canvas.Fill({row.x, row.y, kAccentWidth, row.h}, dark ? kDarkAccent : kLightAccent);
      if (!dark) text = kDialogSelectionText;
    }
    // Comes after the selection colour, so that a disabled list greys its selected row as well.
    if (!Enabled()) text = s.palette.disabledText;
    canvas.Text({row.x + kTextLeft, row.y, row.w - kTextLeft - kTextRightGap, row.h}, titles_[i],
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, text, DialogFont(), row);
    if (selected && host.HasFocus(*this))
      canvas.FocusFrame({row.x + kAccentWidth + 1, row.y + 1, row.w - kAccentWidth - 2, row.h - 2},
                        text);
  }
}

void DialogPageList::SelectAndNotify(int32_t row, DialogControlHost& host) {
  if (row < 0 || row >= static_cast<int32_t>(titles_.size()) || row == selected_) return;
  selected_ = row;
  host.Repaint();
  host.Notify(*this, DialogNotify::SelChange);
}

bool DialogPageList::OnMouse(const zwin::MouseEvent& e, DialogControlHost& host) {
  if (e.button != zwin::MouseButton::Left ||
      (e.kind != zwin::MouseKind::Down && e.kind != zwin::MouseKind::DoubleClick))
    return false;
  const int32_t y = e.client.y - Rect().y;
  // The sign test is needed because division rounds toward zero: y = -1 would give row 0. A click
  // below the last row is dropped by SelectAndNotify.
  if (y >= 0) SelectAndNotify(y / kRowHeight, host);
  return false;
}

bool DialogPageList::OnKey(const zwin::KeyEvent& key, DialogControlHost& host) {
  if (!key.down || titles_.empty()) return false;
  const int32_t last = static_cast<int32_t>(titles_.size()) - 1;
  switch (key.virtualKey) {
    case zwin::kVkUp:
      // With nothing selected, -1 - 1 is raised to 0, so Up picks the first row, as Down does.
      SelectAndNotify(std::max(selected_ - 1, 0), host);
      return true;
    case zwin::kVkDown:
      SelectAndNotify(std::min(selected_ + 1, last), host);
      return true;
    case zwin::kVkHome:
      SelectAndNotify(0, host);
      return true;
    case zwin::kVkEnd:
      SelectAndNotify(last, host);
      return true;
    default:
      return false;
  }
}

std::vector<DialogControl::RowText> DialogPageList::RowsForPrint() const {
  std::vector<RowText> rows;
  for (size_t i = 0; i < titles_.size(); ++i)
    rows.push_back({titles_[i], false, static_cast<int32_t>(i) == selected_});
  return rows;
}
