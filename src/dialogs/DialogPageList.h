#pragma once
// The page list of a paged dialog: one owner-drawn row per page title, the selected row marked
// with an accent bar at its left edge. A click or the arrow keys select a row and tell the dialog
// (SelChange). UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/DialogControls.h"

class DialogPageList final : public DialogControl {
 public:
  // The dialog font's line and 18 pixels, at least this.
  static constexpr int32_t kRowHeight = 36;
  static constexpr int32_t kAccentWidth = 3;
  static constexpr int32_t kTextLeft = 12;
  static constexpr int32_t kTextRightGap = 8;
  // Colours 0x00BBGGRR.
  static constexpr uint32_t kDarkSelected = 0x3A3A3A;  // RGB 58, 58, 58
  static constexpr uint32_t kDarkAccent = 0xFFC24C;    // RGB 76, 194, 255
  static constexpr uint32_t kLightAccent = 0xB16300;   // RGB 0, 99, 177

  DialogPageList(int32_t id, DialogRect rect) : DialogControl(id, rect, {}) {}
  ControlKind Kind() const override { return ControlKind::PageList; }
  bool TabStop() const override { return true; }
  bool WantsArrows() const override { return true; }

  // Replaces the titles, keeping the selection when it still exists.
  void SetTitles(std::vector<std::u16string> titles);
  size_t Count() const { return titles_.size(); }
  const std::u16string& Title(size_t row) const { return titles_[row]; }
  int32_t Selected() const { return selected_; }
  void Select(int32_t row);
  DialogRect RowRect(size_t row) const;

  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  bool OnMouse(const zwin::MouseEvent& event, DialogControlHost& host) override;
  bool OnKey(const zwin::KeyEvent& key, DialogControlHost& host) override;
  std::string ValueText() const override { return std::to_string(selected_); }
  std::vector<RowText> RowsForPrint() const override;

 private:
  void SelectAndNotify(int32_t row, DialogControlHost& host);

  std::vector<std::u16string> titles_;
  int32_t selected_ = -1;
};
