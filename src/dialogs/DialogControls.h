#pragma once
// The controls of the dialog kit: label, push button, check box (two or three states), radio
// button, group box, edit (one line, digits only, multi-line, read-only; selection, clipboard,
// input-method composition), drop-down (list, editable with history, or check rows), list box,
// list view with columns and optional check rows, slider with ticks, progress bar and scroll
// bar. Each control paints itself with the dialog's style record (DialogStyle) on a
// DialogCanvas and takes the input its dialog (DialogWindow) routes to it; it tells the dialog
// what happened through DialogControlHost::Notify. Rectangles are window pixels. UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/DialogCanvas.h"
#include "dialogs/DialogStyle.h"
#include "lib/icu/Bidi.h"
#include "platform/window/WindowTypes.h"

class DialogControl;
class DialogScrollHost;

// What a control tells its dialog.
enum class DialogNotify {
  Clicked,      // button, check box, radio button (after the state changed)
  Changed,      // an edit's text changed
  SelChange,    // a drop-down's or list's selection changed
  DropDown,     // a drop-down opened
  CloseUp,      // a drop-down closed
  RowToggled,   // a check row was toggled (the row is the control's LastRow())
  DoubleClick,  // a list row was double-clicked
  Scroll,       // a slider moved (every step of a drag)
  ScrollEnd,    // a slider's drag or key ended
};

enum class ControlKind {
  Label,
  Button,
  CheckBox,
  Radio,
  GroupBox,
  Edit,
  DropDown,
  ListBox,
  ListView,
  Slider,
  Progress,
  ScrollBar,
  PageList,
  ScrollHost,
};

const char* ControlKindName(ControlKind kind);

// What a control reaches of its dialog.
class DialogControlHost {
 public:
  virtual ~DialogControlHost() = default;
  virtual void Notify(DialogControl& control, DialogNotify code) = 0;
  virtual void Repaint() = 0;
  virtual const DialogStyle& Style() const = 0;
  virtual bool HasFocus(const DialogControl& control) const = 0;
  // The dialog's client bottom (an open list stays above it).
  virtual int32_t ClientBottom() const = 0;
  virtual void SetClipboard(const std::u16string& text) = 0;
  virtual std::u16string Clipboard() const = 0;
  // Where the control's coordinates start in window pixels ((0, 0) unless it lives in a scroll
  // host).
  virtual zwin::Point OriginOf(const DialogControl& /*control*/) const { return {0, 0}; }
};

class DialogControl {
 public:
  DialogControl(int32_t id, DialogRect rect, std::u16string text)
      : id_(id), rect_(rect), text_(std::move(text)) {}
  virtual ~DialogControl() = default;
  DialogControl(const DialogControl&) = delete;
  DialogControl& operator=(const DialogControl&) = delete;

  virtual ControlKind Kind() const = 0;
  int32_t Id() const { return id_; }
  const DialogRect& Rect() const { return rect_; }
  // Moves or resizes the control (with the parts it is made of).
  virtual void SetRect(const DialogRect& r) { rect_ = r; }
  const std::u16string& Text() const { return text_; }
  virtual void SetText(std::u16string text) { text_ = std::move(text); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  bool Visible() const { return visible_; }
  void SetVisible(bool on) { visible_ = on; }
  // Starts a group (radio buttons until the next group start move together on the arrows).
  bool GroupStart() const { return group_; }
  void SetGroupStart(bool on) { group_ = on; }
  // The scroll host the control lives in; its rectangle is then in the host's content
  // coordinates. Null for a control placed on the dialog itself.
  DialogScrollHost* Container() const { return container_; }
  void SetContainer(DialogScrollHost* host) { container_ = host; }
  // Takes the focus with Tab.
  virtual bool TabStop() const { return false; }
  // Keys the control keeps for itself instead of the dialog's own use.
  virtual bool WantsEnter() const { return false; }
  virtual bool WantsEscape() const { return false; }
  virtual bool WantsArrows() const { return false; }

  // The control's area that takes the mouse: its rectangle, or more while a list is open.
  virtual bool HitTest(zwin::Point p) const { return rect_.Contains(p); }
  virtual void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const = 0;
  // Drawn after every control (an open list).
  virtual void PaintOverlay(DialogCanvas&, DialogControlHost&) const {}
  // Mouse input in window pixels; true keeps the pointer captured until the release.
  virtual bool OnMouse(const zwin::MouseEvent&, DialogControlHost&) { return false; }
  // A key; true when the control used it.
  virtual bool OnKey(const zwin::KeyEvent&, DialogControlHost&) { return false; }
  virtual bool OnTextInput(const zwin::TextInputEvent&, DialogControlHost&) { return false; }
  virtual void OnFocus(bool /*gained*/, DialogControlHost&) {}
  // Space and the mnemonic act like a click on buttons.
  virtual void Activate(DialogControlHost&) {}

  // The width the control needs to show its one-line caption whole (no ellipsis) at its
  // height; 0 for a control whose text wraps, scrolls or is no caption.
  virtual int32_t CaptionWidth(const DialogStyle& /*style*/) const { return 0; }
  // The height a caption that wraps needs at the control's width; 0 for others.
  virtual int32_t CaptionHeight() const { return 0; }
  // Whether the control may give up width from its left edge to a caption beside it (an edit,
  // a drop-down, a list).
  virtual bool Stretches() const { return false; }

  // For the printed form of a dialog: the value and the rows.
  virtual std::string ValueText() const { return "-"; }
  struct RowText {
    std::u16string text;
    bool checked = false;
    bool selected = false;
  };
  virtual std::vector<RowText> RowsForPrint() const { return {}; }

 protected:
  // The text without mnemonic marks ("&&" stays one "&").
  std::u16string Caption() const;

 private:
  int32_t id_;
  DialogRect rect_;
  std::u16string text_;
  bool enabled_ = true;
  bool visible_ = true;
  bool group_ = false;
  DialogScrollHost* container_ = nullptr;
};

// The mnemonic letter of a text ("&Open" → 'O', upper case); 0 when none.
char16_t MnemonicOf(std::u16string_view text);

class DialogLabel final : public DialogControl {
 public:
  enum class Align { Left, Center, Right };
  DialogLabel(int32_t id, DialogRect rect, std::u16string text, Align align = Align::Left,
              bool wrap = false)
      : DialogControl(id, rect, std::move(text)), align_(align), wrap_(wrap) {}
  ControlKind Kind() const override { return ControlKind::Label; }
  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  int32_t CaptionWidth(const DialogStyle& style) const override;
  int32_t CaptionHeight() const override;

 private:
  Align align_;
  bool wrap_;
};

class DialogButton final : public DialogControl {
 public:
  DialogButton(int32_t id, DialogRect rect, std::u16string text, bool isDefault = false)
      : DialogControl(id, rect, std::move(text)), default_(isDefault) {}
  ControlKind Kind() const override { return ControlKind::Button; }
  bool TabStop() const override { return true; }
  bool IsDefault() const { return default_; }
  void SetDefault(bool on) { default_ = on; }
  bool Pressed() const { return pressed_; }
  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  int32_t CaptionWidth(const DialogStyle& style) const override;
  bool OnMouse(const zwin::MouseEvent& event, DialogControlHost& host) override;
  bool OnKey(const zwin::KeyEvent& key, DialogControlHost& host) override;
  void Activate(DialogControlHost& host) override { host.Notify(*this, DialogNotify::Clicked); }

 private:
  bool default_;
  bool pressed_ = false;
  bool spaceDown_ = false;
};

// Check box and radio button: states 0 (clear), 1 (checked), 2 (indeterminate, three-state
// check boxes only). A click cycles a check box and checks a radio button; the dialog clears the
// other radio buttons of the group.
class DialogCheck final : public DialogControl {
 public:
  DialogCheck(int32_t id, DialogRect rect, std::u16string text, bool radio = false,
              bool threeState = false)
      : DialogControl(id, rect, std::move(text)), radio_(radio), threeState_(threeState) {}
  ControlKind Kind() const override { return radio_ ? ControlKind::Radio : ControlKind::CheckBox; }
  bool TabStop() const override { return true; }
  bool WantsArrows() const override { return false; }
  int32_t State() const { return state_; }
  void SetState(int32_t state) { state_ = state < 0 ? 0 : (state > 2 ? 2 : state); }
  bool Checked() const { return state_ == 1; }
  bool IsRadio() const { return radio_; }
  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  int32_t CaptionWidth(const DialogStyle& style) const override;
  bool OnMouse(const zwin::MouseEvent& event, DialogControlHost& host) override;
  bool OnKey(const zwin::KeyEvent& key, DialogControlHost& host) override;
  void Activate(DialogControlHost& host) override;
  std::string ValueText() const override { return std::to_string(state_); }

 private:
  bool radio_;
  bool threeState_;
  int32_t state_ = 0;
  bool pressed_ = false;
};

class DialogGroupBox final : public DialogControl {
 public:
  using DialogControl::DialogControl;
  ControlKind Kind() const override { return ControlKind::GroupBox; }
  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  int32_t CaptionWidth(const DialogStyle& style) const override;
};

// The editing state of one line or several: text, caret and selection, composition, scrolling.
class DialogEdit final : public DialogControl {
 public:
  struct Options {
    bool multiLine = false;
    bool readOnly = false;
    bool digitsOnly = false;
    size_t maxChars = 32767;
    bool border = true;
    int32_t tabStop = 0;  // pixels between tab stops; 0: a tab shows as a blank
  };
  DialogEdit(int32_t id, DialogRect rect, std::u16string text, Options options);
  DialogEdit(int32_t id, DialogRect rect, std::u16string text)
      : DialogEdit(id, rect, std::move(text), Options{}) {}
  ControlKind Kind() const override { return ControlKind::Edit; }
  bool Stretches() const override { return true; }
  bool TabStop() const override { return true; }
  bool WantsEnter() const override { return options_.multiLine && !options_.readOnly; }
  bool WantsArrows() const override { return true; }
  const Options& GetOptions() const { return options_; }
  void SetMaxChars(size_t max) { options_.maxChars = max; }
  // A grey hint shown while the edit is empty (nothing typed, no composition).
  void SetCue(std::u16string cue) { cue_ = std::move(cue); }
  const std::u16string& Cue() const { return cue_; }

  void SetText(std::u16string text) override;
  size_t SelectionStart() const { return std::min(anchor_, caret_); }
  size_t SelectionEnd() const { return std::max(anchor_, caret_); }
  size_t Caret() const { return caret_; }
  void SetSelection(size_t anchor, size_t caret);
  void SelectAll() { SetSelection(0, Text().size()); }
  const std::u16string& Composition() const { return composition_; }
  // Ends a composition by taking its text as typed (Tab and Enter do this first).
  void CommitComposition(DialogControlHost& host);
  // Types text at the caret as the keyboard would (over the selection; filtered).
  void Type(std::u16string_view typed, DialogControlHost& host);
  int32_t FirstVisibleLine() const { return topLine_; }
  // Sets the tab stops so that the text after each line's first tab starts at one column, at
  // least gap pixels after the widest text before a first tab (a two-column text), and no
  // nearer than minimum.
  void FitTabStopToFirstColumn(int32_t minimum, int32_t gap);
  // Pixels from its line's left edge to where the caret at the text offset is drawn, tabs at
  // their stops (in right-to-left text beside the character before it, on its reading side).
  int32_t OffsetX(size_t offset) const;

  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  bool OnMouse(const zwin::MouseEvent& event, DialogControlHost& host) override;
  bool OnKey(const zwin::KeyEvent& key, DialogControlHost& host) override;
  bool OnTextInput(const zwin::TextInputEvent& input, DialogControlHost& host) override;
  void OnFocus(bool gained, DialogControlHost& host) override;
  std::string ValueText() const override;

  // Draws an edit field's inside (used by the editable drop-down too).
  void PaintField(DialogCanvas& canvas, const DialogStyle& style, const DialogRect& area,
                  bool focused) const;
  DialogRect TextArea() const;

 private:
  size_t Prev(size_t i) const;
  size_t Next(size_t i) const;
  void DeleteSelection();
  void Changed(DialogControlHost* host, bool textChanged);
  // Line starts (offsets in the text) of a multi-line edit; one 0 for a single line.
  std::vector<size_t> LineStarts() const;
  size_t LineOf(size_t offset) const;
  size_t LineEnd(size_t line) const;
  int32_t Measure(size_t from, size_t to) const;
  // Measures pieces [from, to) of the line starting at lineStart, offsets within that line.
  zicu::MeasurePiece PieceMeasure(size_t lineStart) const;
  // Draws text[from, to) of one line with its left edge at x (tabs to their stops).
  void DrawPiece(DialogCanvas& canvas, size_t from, size_t to, int32_t x, int32_t y, int32_t width,
                 int32_t height, uint32_t colour, const DialogRect& clip) const;
  size_t OffsetAt(zwin::Point p) const;
  int32_t LineHeight() const;
  int32_t VisibleLines() const;

  Options options_;
  size_t caret_ = 0;
  size_t anchor_ = 0;
  int32_t scrollX_ = 0;  // pixels (one-line edits)
  int32_t topLine_ = 0;  // first visible line (multi-line edits)
  std::u16string composition_;
  int32_t compositionCursor_ = 0;
  bool selecting_ = false;
  std::u16string cue_;
};

// A drop-down: a list to pick one item from (List), an edit with a list of earlier entries to
// pick from (Editable), or rows with check boxes that stay open while ticked (CheckRows; the
// dialog keeps the ticks and supplies the face text).
class DialogDropDown final : public DialogControl {
 public:
  enum class Mode { List, Editable, CheckRows };
  struct Item {
    std::u16string text;
    int64_t data = 0;
    bool checked = false;  // CheckRows
  };
  static constexpr size_t kMaxVisibleRows = 8;

  DialogDropDown(int32_t id, DialogRect rect, Mode mode = Mode::List);
  ControlKind Kind() const override { return ControlKind::DropDown; }
  bool Stretches() const override { return true; }
  bool TabStop() const override { return true; }
  bool WantsEnter() const override { return open_; }
  bool WantsEscape() const override { return open_; }
  bool WantsArrows() const override { return true; }
  Mode GetMode() const { return mode_; }

  void Clear();
  size_t Add(std::u16string text, int64_t data = 0);
  size_t Count() const { return items_.size(); }
  const Item& At(size_t i) const { return items_[i]; }
  Item& At(size_t i) { return items_[i]; }
  // -1: nothing selected.
  int32_t Selected() const { return selected_; }
  void Select(int32_t index);
  // Index of the first item with this data; -1 when none.
  int32_t FindData(int64_t data) const;
  bool Open() const { return open_; }
  void SetOpen(bool open, DialogControlHost& host);
  // The row last toggled or picked.
  int32_t LastRow() const { return lastRow_; }
  // The face text of CheckRows mode.
  void SetFaceText(std::u16string text) {
    face_ = text;
    DialogControl::SetText(std::move(text));
  }
  // Editable mode: the edit inside.
  DialogEdit& EditField() { return *edit_; }
  const DialogEdit& EditField() const { return *edit_; }
  void SetText(std::u16string text) override;
  // The edit inside moves with the face.
  void SetRect(const DialogRect& r) override;

  // Picks or toggles a row as a click on it does (the list opens first when needed).
  void ClickRow(size_t row, DialogControlHost& host);
  DialogRect ArrowRect() const;
  DialogRect ListRect() const;
  DialogRect RowRect(size_t row) const;  // of the visible rows, from the list's top

  bool HitTest(zwin::Point p) const override;
  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  void PaintOverlay(DialogCanvas& canvas, DialogControlHost& host) const override;
  bool OnMouse(const zwin::MouseEvent& event, DialogControlHost& host) override;
  bool OnKey(const zwin::KeyEvent& key, DialogControlHost& host) override;
  bool OnTextInput(const zwin::TextInputEvent& input, DialogControlHost& host) override;
  void OnFocus(bool gained, DialogControlHost& host) override;
  std::string ValueText() const override { return std::to_string(selected_); }
  std::vector<RowText> RowsForPrint() const override;

 private:
  size_t VisibleRows() const;
  void EnsureHotVisible();
  void Pick(size_t row, DialogControlHost& host);
  int32_t RowHeight() const;
  void PaintCheckBox(DialogCanvas& canvas, const DialogStyle& style, const DialogRect& row,
                     bool checked, bool highlighted) const;

  Mode mode_;
  std::vector<Item> items_;
  int32_t selected_ = -1;
  bool open_ = false;
  size_t hot_ = 0;
  size_t top_ = 0;  // first visible row of the open list
  int32_t lastRow_ = -1;
  std::u16string face_;
  std::unique_ptr<DialogEdit> edit_;  // Editable mode
  bool listAbove_ = false;
  int32_t clientBottom_ = 0;
};

// A list of rows, with column headers (ListView) or without (ListBox); rows may carry check
// boxes. One row is selected at a time.
class DialogList final : public DialogControl {
 public:
  struct Column {
    std::u16string title;
    int32_t width = 100;
  };
  DialogList(int32_t id, DialogRect rect, bool listView, bool checkRows = false);
  ControlKind Kind() const override {
    return listView_ ? ControlKind::ListView : ControlKind::ListBox;
  }
  bool Stretches() const override { return true; }
  bool TabStop() const override { return true; }
  bool WantsArrows() const override { return true; }

  void SetColumns(std::vector<Column> columns) { columns_ = std::move(columns); }
  const std::vector<Column>& Columns() const { return columns_; }
  // The width each column needs to show its title and every cell whole.
  std::vector<int32_t> ColumnNeeds() const;
  // Gives each column its need; the room left over goes to the first column. When the needs
  // pass the list's width the columns share it in proportion to their needs.
  void FitColumns();
  void Clear();
  // A row of cells (one per column; a list box uses the first).
  size_t AddRow(std::vector<std::u16string> cells, int64_t data = 0);
  size_t RowCount() const { return rows_.size(); }
  const std::vector<std::u16string>& Cells(size_t row) const { return rows_[row].cells; }
  void SetCell(size_t row, size_t column, std::u16string text);
  int64_t RowData(size_t row) const { return rows_[row].data; }
  bool RowChecked(size_t row) const { return rows_[row].checked; }
  void SetRowChecked(size_t row, bool on) { rows_[row].checked = on; }
  int32_t Selected() const { return selected_; }
  void Select(int32_t row);
  int32_t LastRow() const { return lastRow_; }
  int32_t TopRow() const { return top_; }
  // Toggles a check row as a click on its box does.
  void ToggleRow(size_t row, DialogControlHost& host);
  DialogRect RowRect(size_t row) const;  // of a visible row

  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  bool OnMouse(const zwin::MouseEvent& event, DialogControlHost& host) override;
  bool OnKey(const zwin::KeyEvent& key, DialogControlHost& host) override;
  std::string ValueText() const override { return std::to_string(selected_); }
  std::vector<RowText> RowsForPrint() const override;

 private:
  struct Row {
    std::vector<std::u16string> cells;
    int64_t data = 0;
    bool checked = false;
  };
  int32_t HeaderHeight() const;
  int32_t RowHeight() const;
  int32_t VisibleRows() const;
  void EnsureVisible(int32_t row);
  void SelectAndNotify(int32_t row, DialogControlHost& host);

  bool listView_;
  bool checkRows_;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  int32_t selected_ = -1;
  int32_t top_ = 0;
  int32_t lastRow_ = -1;
};

// A slider (trackbar) from Min() to Max(); vertical sliders have Min() at the top.
class DialogSlider final : public DialogControl {
 public:
  DialogSlider(int32_t id, DialogRect rect, bool vertical);
  ControlKind Kind() const override { return ControlKind::Slider; }
  bool TabStop() const override { return true; }
  bool WantsArrows() const override { return true; }
  void SetRange(int32_t min, int32_t max);
  int32_t Min() const { return min_; }
  int32_t Max() const { return max_; }
  int32_t Position() const { return pos_; }
  void SetPosition(int32_t pos);
  void SetTickFrequency(int32_t every) { ticks_ = every; }
  void SetPageSize(int32_t page) { page_ = page; }
  bool Dragging() const { return dragging_; }
  DialogRect ThumbRect() const;
  // The point on the track that stands for a position.
  zwin::Point PointOf(int32_t pos) const;

  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  bool OnMouse(const zwin::MouseEvent& event, DialogControlHost& host) override;
  bool OnKey(const zwin::KeyEvent& key, DialogControlHost& host) override;
  std::string ValueText() const override { return std::to_string(pos_); }

 private:
  int32_t TrackLength() const;
  int32_t PositionAt(zwin::Point p) const;
  void MoveTo(int32_t pos, DialogControlHost& host);

  bool vertical_;
  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t pos_ = 0;
  int32_t ticks_ = 0;
  int32_t page_ = 10;
  bool dragging_ = false;
  int32_t grabOffset_ = 0;
};

class DialogProgress final : public DialogControl {
 public:
  DialogProgress(int32_t id, DialogRect rect) : DialogControl(id, rect, {}) {}
  ControlKind Kind() const override { return ControlKind::Progress; }
  void SetRange(int32_t range) { range_ = range > 0 ? range : 1; }
  void SetPosition(int32_t pos) { pos_ = pos < 0 ? 0 : (pos > range_ ? range_ : pos); }
  int32_t Position() const { return pos_; }
  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  std::string ValueText() const override { return std::to_string(pos_); }

 private:
  int32_t range_ = 100;
  int32_t pos_ = 0;
};

// A vertical scroll bar: Position() from 0 to Range() - Page(). Lists and edits draw theirs with
// PaintScrollBar.
class DialogScrollBar final : public DialogControl {
 public:
  DialogScrollBar(int32_t id, DialogRect rect) : DialogControl(id, rect, {}) {}
  ControlKind Kind() const override { return ControlKind::ScrollBar; }
  void SetRange(int32_t range, int32_t page);
  int32_t Position() const { return pos_; }
  int32_t Range() const { return range_; }
  int32_t Page() const { return page_; }
  void SetPosition(int32_t pos);
  void Paint(DialogCanvas& canvas, DialogControlHost& host, bool hot) const override;
  bool OnMouse(const zwin::MouseEvent& event, DialogControlHost& host) override;
  std::string ValueText() const override { return std::to_string(pos_); }

 private:
  int32_t range_ = 0;
  int32_t page_ = 1;
  int32_t pos_ = 0;
  bool dragging_ = false;
  int32_t grabY_ = 0;
  int32_t grabPos_ = 0;
};

// Draws a vertical scroll bar in r for first..first+page of total.
void PaintScrollBar(DialogCanvas& canvas, const DialogStyle& style, const DialogRect& r,
                    int32_t first, int32_t page, int32_t total);
inline constexpr int32_t kDialogScrollBarWidth = 14;
inline constexpr uint32_t kDialogSelectionText = 0xFFFFFF;
