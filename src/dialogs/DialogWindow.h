#pragma once
// A dialog of the kit: a window with our frame (caption band, close box, border) holding
// controls (DialogControls.h), painted on the CPU by one painter from the dialog's style record
// and handed to the window when something changed. It routes the mouse and the keyboard: Tab and
// Shift+Tab walk the controls that take the focus, the arrows move within a radio group, Space
// acts on the focused button, Enter presses the default button (a multi-line edit and an open
// list keep it), Escape ends with 2 (an open list closes first), Alt+letter reaches the control
// whose text marks that letter with "&", and Alt+Down opens a drop-down. It follows the desktop's
// light or dark mode, also while open (DialogStyle.h).
//
// A dialog subclasses DialogWindow, adds its controls in OnInit and answers OnCommand; RunModal
// shows it centred over its owner with the application's windows disabled and returns the result
// given to End. Positions can be given in dialog units (Du). UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/CaptionDrag.h"
#include "dialogs/DialogCanvas.h"
#include "dialogs/DialogControls.h"
#include "dialogs/DialogScrollHost.h"
#include "dialogs/DialogStyle.h"
#include "platform/window/WindowTypes.h"

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

class DialogWindow : public DialogControlHost {
 public:
  // name: the dialog's name in its printed form; width and height: the client area in pixels
  // below the caption band.
  DialogWindow(std::string name, std::u16string caption, int32_t clientWidth, int32_t clientHeight,
               DialogStyleKind styleKind = DialogStyleKind::Plain);
  ~DialogWindow() override;
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // Shows the dialog over owner (0: the primary monitor) as a modal dialog and returns the
  // result of End; kDialogCancel when the window cannot be made or a quit arrives, and at once
  // once the process was asked to end by a signal (no dialog holds up the shut-down).
  int RunModal(zwin::WindowHandle owner);
  // Ends a modal run with this result.
  void End(int result);
  bool Ended() const { return ended_; }
  int Result() const { return result_; }
  zwin::WindowHandle Window() const { return window_; }
  // The innermost dialog showing now; null when none.
  static DialogWindow* Active();
  // Ends every modal run that is open with result; each returns when its loop looks next.
  static void EndAll(int result);
  // The dialog that was active when this one opened.
  DialogWindow* Outer() const { return outer_; }

  // --- controls
  template <typename T>
  T* Add(std::unique_ptr<T> control) {
    T* raw = control.get();
    controls_.push_back(std::move(control));
    return raw;
  }
  // Moves a control into a scroll host (the kit's re-parenting): from now on its rectangle is
  // read in the host's content coordinates, and it shows and takes the mouse through the host.
  void PlaceInHost(DialogControl* control, DialogScrollHost* host);
  // A control's rectangle in window pixels.
  DialogRect WindowRectOf(const DialogControl& control) const;
  // Shown: visible itself and, inside a scroll host, its host visible too.
  static bool Shown(const DialogControl& control);
  DialogControl* Find(int32_t id) const;
  template <typename T>
  T* FindAs(int32_t id) const {
    return dynamic_cast<T*>(Find(id));
  }
  const std::vector<std::unique_ptr<DialogControl>>& Controls() const { return controls_; }
  DialogControl* Focused() const { return focus_; }
  void SetFocusTo(DialogControl* control);
  void SetControlText(int32_t id, std::u16string text);
  void EnableControl(int32_t id, bool on);
  int32_t CheckState(int32_t id) const;
  void SetCheckState(int32_t id, int32_t state);

  // Dialog units (a 9-point dialog font: 4 units a character across, 8 down) to pixels of the
  // window, below the caption band.
  DialogRect Du(int32_t x, int32_t y, int32_t w, int32_t h) const;
  static int32_t DuX(int32_t x);
  static int32_t DuY(int32_t y);

  const std::string& Name() const { return name_; }
  const std::u16string& Caption() const { return caption_; }
  void SetCaption(std::u16string caption);
  // A new client size below the caption band; the window keeps its top-left corner.
  void SetClientSize(int32_t clientWidth, int32_t clientHeight);
  // Widens the shown controls (not those of a scroll host) whose caption the font in use cuts,
  // making room beside them (CaptionFit.h); when the row then reaches past the dialog's right
  // margin the dialog grows, and the controls that kept to its right edge move or stretch with
  // it. RunModal fits once after OnInit; a dialog that places its controls anew calls it again.
  void FitCaptions();
  // Posts a message of the dialog to its own window (handled in OnMessage); false while it has
  // no window.
  bool PostToSelf(uint32_t message, uint64_t wParam, int64_t lParam);
  int32_t WindowWidth() const { return width_; }
  int32_t WindowHeight() const { return height_; }

  // --- theme: the style follows DialogsDark(); ApplyTheme re-reads it (force: even when the
  // mode did not change for a style that keeps an unchanged mode).
  void ApplyTheme(bool force);
  // How many times the style's colours were made (an unchanged mode may keep them).
  int ThemeBuilds() const { return themeBuilds_; }

  // --- timers of the dialog (on the window system's clock)
  void SetTimer(uint64_t id, uint32_t periodMs);
  void KillTimer(uint64_t id);

  // Draws the dialog as it is now into top-down BGRA rows.
  void Render(std::vector<uint8_t>* bgra, int32_t* width, int32_t* height) const;

  // --- input as the window delivers it (also used by scripted steps)
  void HandleMouse(const zwin::MouseEvent& event);
  void HandleKey(const zwin::KeyEvent& key);
  void HandleText(const zwin::TextInputEvent& input);
  // A press and release at the centre of a control (a drop-down's face).
  bool ClickControl(int32_t id);
  // The window's close box or a close request.
  void CloseRequested();

  // --- DialogControlHost
  void Notify(DialogControl& control, DialogNotify code) override;
  void Repaint() override;
  const DialogStyle& Style() const override { return style_; }
  bool HasFocus(const DialogControl& control) const override { return focus_ == &control; }
  int32_t ClientBottom() const override { return height_ - extraHeight_ - 1; }
  void SetClipboard(const std::u16string& text) override;
  std::u16string Clipboard() const override;
  zwin::Point OriginOf(const DialogControl& control) const override;

 protected:
  // Adds the controls and fills them; runs when the window exists (hidden), before it shows.
  virtual void OnInit() {}
  // A control's notification.
  virtual void OnCommand(int32_t /*id*/, DialogNotify /*code*/) {}
  virtual void OnTimer(uint64_t /*id*/) {}
  // The close box, a close request, Escape: End(2) unless the dialog says otherwise.
  virtual void OnCancel() { End(kDialogCancel); }
  // Enter with no default button.
  virtual void OnEnter() {}
  // The mode or the DPI changed and the style was made again.
  virtual void OnThemeChanged() {}
  // The window is about to go.
  virtual void OnDestroy() {}
  // Drawn over the frame before the controls (a paged dialog's separators).
  virtual void PaintBackground(DialogCanvas& /*canvas*/) const {}
  // A wheel turn that no list and no scroll host under the pointer takes (under: the control
  // there, null for none); true when the dialog used it, else the control or the focus gets it.
  virtual bool OnWheel(DialogControl* /*under*/, const zwin::MouseEvent& /*event*/) {
    return false;
  }
  // A message posted to the dialog's window (PostToSelf, background work).
  virtual void OnMessage(uint32_t /*message*/, uint64_t /*wParam*/, int64_t /*lParam*/) {}

 private:
  class Handler;
  friend class Handler;

  void Paint();
  zwin::MouseEvent LocalEvent(const DialogControl& control, zwin::MouseEvent event) const;
  // Scrolls the focused control of a scroll host into view.
  void RevealFocus();
  void MoveFocus(bool forward);
  void MoveInGroup(bool forward);
  DialogControl* ControlAt(zwin::Point p) const;
  DialogControl* DefaultButton() const;
  bool Mnemonic(char16_t letter);
  void ClearRadioGroup(DialogControl& checked);
  void Timer(uint64_t id);
  void FitOpenList(DialogControl& control, bool open);
  void Destroyed();

  std::string name_;
  std::u16string caption_;
  int32_t width_;
  int32_t height_;
  int32_t extraHeight_ = 0;  // grown below the dialog for an open list that does not fit
  DialogStyleKind styleKind_;
  DialogStyle style_;
  bool themed_ = false;
  int themeBuilds_ = 0;
  uint64_t appearanceListener_ = 0;
  std::vector<std::unique_ptr<DialogControl>> controls_;
  DialogControl* focus_ = nullptr;
  DialogControl* hot_ = nullptr;
  DialogControl* captured_ = nullptr;
  bool closeHot_ = false;
  bool closePressed_ = false;
  CaptionDrag captionDrag_;
  zwin::WindowHandle window_ = 0;
  std::shared_ptr<Handler> handler_;
  bool ended_ = false;
  int result_ = kDialogCancel;
  DialogWindow* outer_ = nullptr;
};
