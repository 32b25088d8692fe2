#pragma once
// The one-line editor put over a spot of a skinned window (renaming a playlist row, the find box):
// a topmost popup holding the text, a caret, a selection and the input method's composition.
// Enter commits, Escape cancels, a focus loss commits (or cancels for tag -2); a key that belongs
// to a composition never ends the edit. UI thread only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/text/FontSpec.h"
#include "platform/window/WindowTypes.h"

struct MenuImage;

// The editor's text limit in UTF-16 code units; longer text is cut on a character boundary.
inline constexpr size_t kInlineEditMaxChars = 511;
inline constexpr int32_t kInlineEditMinWidth = 40;
inline constexpr int32_t kInlineEditMinHeight = 16;
// A focus loss of an editor opened with this tag cancels instead of committing.
inline constexpr int kInlineEditCancelOnFocusLossTag = -2;

// Cuts text to at most max code units without splitting a surrogate pair; true when it was cut.
bool CutToCharBoundary(std::u16string& text, size_t max);

struct InlineEditColors {
  int64_t text = -1;        // 0x00BBGGRR or -1 for the palette's
  int64_t background = -1;  // likewise
};

class InlineEditHost {
 public:
  using CommitFn = std::function<bool(const std::u16string&)>;
  using CancelFn = std::function<void()>;

  InlineEditHost() = default;
  ~InlineEditHost();
  InlineEditHost(const InlineEditHost&) = delete;
  InlineEditHost& operator=(const InlineEditHost&) = delete;

  // Opens an editor over rect (screen pixels; at least 40 x 16) owned by parent. A running edit
  // is cancelled first (its cancel callback runs). False, with no callback called, when parent is
  // not a live window, onCommit is empty or the popup cannot be made.
  bool Begin(zwin::WindowHandle parent, const zwin::ScreenRect& rect, std::u16string initial,
             int tag, CommitFn onCommit, CancelFn onCancel, std::u16string cue = {},
             InlineEditColors colors = {});
  // Enter (accept) or a programmatic end: an unchanged text cancels; a commit the callback
  // refuses keeps editing with everything selected.
  void Commit(bool accept);
  // Tears the edit down; with notifyCancel the cancel callback runs last.
  void End(bool notifyCancel);
  // The keyboard focus moved to another window (0 = none of ours): commits, or cancels for
  // tag -2; ignored while composing or when the focus is the editor itself.
  void OnFocusMoved(zwin::WindowHandle focus);

  bool Editing() const { return window_ != 0; }
  zwin::WindowHandle Window() const { return window_; }
  int Tag() const { return tag_; }
  const std::u16string& Text() const { return text_; }
  const std::u16string& Composition() const { return composition_; }
  const std::u16string& Cue() const { return cue_; }
  size_t Caret() const { return caret_; }
  size_t SelectionStart() const { return std::min(anchor_, caret_); }
  size_t SelectionEnd() const { return std::max(anchor_, caret_); }
  // True when the last insertion was cut at the limit.
  bool WasCut() const { return cut_; }
  const InlineEditColors& Colors() const { return colors_; }
  const ztext::FontSpec& Font() const { return font_; }

  // The dialog palette's mode for colours the caller left at -1, and the font (from the next
  // paint on).
  void SetLook(bool dark, ztext::FontSpec font);
  // Renders the editor as its window shows it: the box, the text scrolled to keep the caret in
  // view, the selection, the input method's composition underlined at the caret, or the cue
  // when empty. False when no edit runs.
  bool Render(MenuImage* out) const;

 private:
  class Handler;
  friend class Handler;

  void OnKey(const zwin::KeyEvent& key);
  void OnTextInput(const zwin::TextInputEvent& input);
  void Insert(std::u16string_view text);
  void SelectAll();
  void Cancel();
  void Paint();
  void Repaint();
  // A press at a client x: the caret to the nearest character boundary (extend keeps the anchor).
  void OnClick(int32_t clientX, bool extend);
  int32_t ScrollFor(int32_t width) const;

  zwin::WindowHandle window_ = 0;
  zwin::WindowHandle parent_ = 0;
  std::shared_ptr<Handler> handler_;
  bool ending_ = false;
  int tag_ = -1;
  std::u16string initial_;
  std::u16string text_;
  std::u16string composition_;
  std::u16string cue_;
  size_t caret_ = 0;
  size_t anchor_ = 0;
  bool cut_ = false;
  InlineEditColors colors_;
  bool dark_ = false;
  ztext::FontSpec font_{u"", 13, 400, false};
  CommitFn onCommit_;
  CancelFn onCancel_;
};
